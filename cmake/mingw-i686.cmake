# 32-bit Windows DLLs with mingw-w64 (i686), run under Wine's 32-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VQ_MINGW_TRIPLET i686-w64-mingw32)
set(VQ_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
