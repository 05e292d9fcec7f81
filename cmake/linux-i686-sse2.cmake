# 32-bit Linux programs with SSE2, the baseline of the 32-bit DLL
# (mingw-i686.cmake), so that their bodies for the compiler's own
# instruction set are the sse2 ones.
set(VQ_I686_FLAGS -msse2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-i686.cmake)
