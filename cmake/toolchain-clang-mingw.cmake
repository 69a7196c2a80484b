# Windows, cross-compiled by clang in MinGW mode and linked by lld, with
# MinGW-w64's headers and C runtime and GCC's C++ runtime, the -posix
# variants (their libstdc++ has std::thread and std::mutex; Debian's default
# -win32 ones do not). Included by toolchain-mingw-<processor>.cmake, which
# sets KAVRI_MINGW_PROCESSOR.
#
# clang rather than GCC: clang writes CodeView debug information and lld
# turns it into a PDB named in the binary's debug directory, which is what
# Visual Studio and WinDbg read. The code it makes calls and is called as
# MinGW-w64 GCC's does (thiscall slots on x86, the same C++ runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KAVRI_MINGW_PROCESSOR})
set(kavri_triple ${KAVRI_MINGW_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${kavri_triple})
set(CMAKE_CXX_COMPILER_TARGET ${kavri_triple})
set(CMAKE_RC_COMPILER ${kavri_triple}-windres)
set(CMAKE_OBJDUMP ${kavri_triple}-objdump)
set(CMAKE_AR ${kavri_triple}-ar)
set(CMAKE_RANLIB ${kavri_triple}-ranlib)

# clang looks for GCC's runtime in /usr/lib/gcc/<triple>/<version>, but
# takes no version from Debian's directory names (12-posix): named here, the
# newest -posix one.
file(GLOB kavri_gcc_dirs /usr/lib/gcc/${kavri_triple}/*-posix)
if(NOT kavri_gcc_dirs)
  message(FATAL_ERROR "no /usr/lib/gcc/${kavri_triple}/*-posix: install g++-mingw-w64")
endif()
list(SORT kavri_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET kavri_gcc_dirs 0 KAVRI_MINGW_GCC_DIR)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${KAVRI_MINGW_GCC_DIR}/include/c++ \
-isystem ${KAVRI_MINGW_GCC_DIR}/include/c++/${kavri_triple} \
-isystem ${KAVRI_MINGW_GCC_DIR}/include/c++/backward")
# The start-up objects and libraries from there too, and winpthreads, on
# which that libstdc++ rests.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
    "-fuse-ld=lld -B${KAVRI_MINGW_GCC_DIR} -L${KAVRI_MINGW_GCC_DIR} -lpthread")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${kavri_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
