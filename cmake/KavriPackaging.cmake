# What goes out of the build: the installation (library, public headers, a
# CMake package and a pkg-config file), the version resource of the Windows
# binaries, and the release archive.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# --- the version resource ------------------------------------------------------

if(WIN32)
  enable_language(RC)
endif()

# Gives a Windows binary its version resource; does nothing elsewhere.
function(kavri_add_version_resource target fileName fileType description)
  if(NOT WIN32)
    return()
  endif()
  set(KAVRI_RC_FILE_NAME ${fileName})
  set(KAVRI_RC_FILE_TYPE ${fileType})
  set(KAVRI_RC_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  add_test(NAME ${target}_version_resource
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DVERSION=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckVersionResource.cmake)
endfunction()

kavri_add_version_resource(kavri_storage kavri_storage.dll VFT_DLL "${PROJECT_DESCRIPTION}")
kavri_add_version_resource(kavri-storage kavri-storage.exe VFT_APP
  "Looks after the data of an installation through the module")

# --- the debug symbols -------------------------------------------------------------

# The DLL and the tool keep their debug information in the PDB beside them
# alone (kavri_shipped_binary): a test checks that each binary names its PDB
# and that the two match.
if(WIN32)
  set(KAVRI_CHECK_PDB ${CMAKE_COMMAND} -DREADOBJ=${KAVRI_LLVM_READOBJ}
    -DPDBUTIL=${KAVRI_LLVM_PDBUTIL} -DOBJDUMP=${CMAKE_OBJDUMP} -DSYMBOLIZER=${KAVRI_LLVM_SYMBOLIZER})
  add_test(NAME kavri_storage_pdb COMMAND ${KAVRI_CHECK_PDB} -DBINARY=$<TARGET_FILE:kavri_storage>
    -DEXPORTS=ON -P ${PROJECT_SOURCE_DIR}/cmake/CheckPdb.cmake)
  add_test(NAME kavri-storage_pdb COMMAND ${KAVRI_CHECK_PDB} -DBINARY=$<TARGET_FILE:kavri-storage>
    -P ${PROJECT_SOURCE_DIR}/cmake/CheckPdb.cmake)
endif()

# --- the installation and the packages -------------------------------------------

# kavri::headers alone serves a host that loads the module at run time.
set_target_properties(kavri_headers PROPERTIES EXPORT_NAME headers)
target_link_libraries(kavri_storage INTERFACE kavri_headers)
set_target_properties(kavri_storage PROPERTIES EXPORT_NAME storage)

install(TARGETS kavri_storage kavri_headers EXPORT kavri_storage_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kavri DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The tool works on the installation it stands in, or on another through
# --installation; installed, it is the second.
install(TARGETS kavri-storage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(KAVRI_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kavri_storage)
install(EXPORT kavri_storage_targets NAMESPACE kavri:: FILE kavri_storage-targets.cmake
  DESTINATION ${KAVRI_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kavri_storage-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/kavri_storage-config.cmake
  INSTALL_DESTINATION ${KAVRI_PACKAGE_DIR})
# Every version keeps the binary contract that the SONAME names; only one
# that broke it would take a new major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/kavri_storage-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/kavri_storage-config.cmake
  ${PROJECT_BINARY_DIR}/package/kavri_storage-config-version.cmake
  DESTINATION ${KAVRI_PACKAGE_DIR})

file(RELATIVE_PATH KAVRI_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KAVRI_PC_PREFIX_FROM_PCDIR ${KAVRI_PC_PREFIX_FROM_PCDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/kavri_storage.pc.in
  ${PROJECT_BINARY_DIR}/package/kavri_storage.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/kavri_storage.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# --- the release archive ---------------------------------------------------------

# What a Windows host developer takes, in one zip: the DLL and the tool,
# each with its PDB beside it; the import library for the Microsoft linker
# and its .def; the public headers; the README for host developers, the
# licence, the notices of the runtime linked in, and SHA256SUMS.
# `cmake --build --preset win32 --target release_archive` (and win64;
# scripts/release.sh makes both); two builds of one commit give the same
# bytes (scripts/check-reproducible.sh).
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/KavriImportLibrary.cmake)
  set(KAVRI_RELEASE_NAME
    kavri-storage-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  string(TOLOWER ${KAVRI_RELEASE_NAME} KAVRI_RELEASE_NAME)
  set(KAVRI_RELEASE_DIR ${PROJECT_BINARY_DIR}/release)
  # Cached, so that scripts read the archive's path from CMakeCache.txt.
  set(KAVRI_RELEASE_ARCHIVE ${KAVRI_RELEASE_DIR}/${KAVRI_RELEASE_NAME}.zip CACHE INTERNAL
    "The release archive of this build")
  set(stage ${KAVRI_RELEASE_DIR}/${KAVRI_RELEASE_NAME})
  set(importLibrary ${KAVRI_RELEASE_DIR}/kavri_storage.lib)
  file(MAKE_DIRECTORY ${KAVRI_RELEASE_DIR})
  kavri_import_library(${importLibrary} ${PROJECT_SOURCE_DIR}/cmake/kavri_storage.def)
  file(GLOB KAVRI_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/kavri/*.h)

  # The binaries as the build made and the tests ran them, each with its PDB.
  set(shipBinaries "")
  foreach(target kavri_storage kavri-storage)
    set(shipped ${stage}/$<TARGET_FILE_NAME:${target}>)
    list(APPEND shipBinaries
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}>
        $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb ${stage}
      COMMAND ${CMAKE_COMMAND} -DBINARY=${shipped} -DVERSION=${PROJECT_VERSION}
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckVersionResource.cmake)
  endforeach()

  add_custom_target(release_archive
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${KAVRI_RELEASE_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/include/kavri
    ${shipBinaries}
    # The shipped DLL keeps the binary contract, and each binary finds its
    # own PDB beside it.
    COMMAND ${CMAKE_COMMAND} -DMODULE=${stage}/kavri_storage.dll -DOBJDUMP=${CMAKE_OBJDUMP}
      -DPDBUTIL=${KAVRI_LLVM_PDBUTIL} -P ${PROJECT_SOURCE_DIR}/cmake/CheckWindowsModule.cmake
    COMMAND ${KAVRI_CHECK_PDB} -DBINARY=${stage}/kavri_storage.dll -DEXPORTS=ON
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckPdb.cmake
    COMMAND ${KAVRI_CHECK_PDB} -DBINARY=${stage}/kavri-storage.exe
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckPdb.cmake
    COMMAND ${CMAKE_COMMAND} -E copy ${importLibrary} ${PROJECT_SOURCE_DIR}/cmake/kavri_storage.def
      ${PROJECT_SOURCE_DIR}/LICENSE ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/README-windows.md
      ${stage}/README.md
    COMMAND ${CMAKE_COMMAND} -E copy ${KAVRI_PUBLIC_HEADERS} ${stage}/include/kavri
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/third-party-notices.sh ${stage}/THIRD-PARTY-NOTICES
      ${CMAKE_CXX_COMPILER} --target=${CMAKE_CXX_COMPILER_TARGET} -B${KAVRI_MINGW_GCC_DIR}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/zip-release.sh ${stage} ${KAVRI_RELEASE_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E echo "release archive: ${KAVRI_RELEASE_ARCHIVE}"
    DEPENDS ${importLibrary}
    VERBATIM)
  add_dependencies(release_archive kavri_storage kavri-storage)
endif()

# --- the installed package and the embedded build, used as a host project uses them ---

if(KAVRI_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME installed_package
    COMMAND ${CMAKE_COMMAND}
      -DBINARY_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DSANITIZE=${KAVRI_SANITIZE}
      -DVERSION_EXPECTED=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/cmake/TestInstalledPackage.cmake)
  add_test(NAME embedded_build
    COMMAND ${CMAKE_COMMAND}
      -DBINARY_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -P ${PROJECT_SOURCE_DIR}/cmake/TestEmbeddedBuild.cmake)
endif()
