# 64-bit Windows DLLs with mingw-w64 (x86-64), run under Wine's 64-bit loader.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VQ_MINGW_TRIPLET x86_64-w64-mingw32)
set(VQ_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
