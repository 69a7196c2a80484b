# 64-bit Windows (see toolchain-clang-mingw.cmake).
set(KAVRI_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-mingw.cmake)
