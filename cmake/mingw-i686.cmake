# 32-bit Windows DLLs with mingw-w64 (i686), run under Wine's 32-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VQ_MINGW_TRIPLET i686-w64-mingw32)
set(VQ_WINE_ARCH win32)

# SSE2 is the baseline of every x86 that runs a current Windows; callers may
# enter with a 4-byte aligned stack, so functions that keep SSE values on the
# stack realign it.
set(CMAKE_C_FLAGS_INIT "-msse2 -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
