# 32-bit Windows, the shipping build (see toolchain-clang-mingw.cmake).
set(KAVRI_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-mingw.cmake)
