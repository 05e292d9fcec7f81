# 32-bit Linux programs from Debian's multilib compiler (package g++-multilib)
# on x86-64 Debian, run natively and under qemu-i386 by the tests. The code is
# built as Debian's i386 port builds it, -march=i686: no SSE2, so the bodies
# built for the compiler's own instruction set are the portable ones.
# linux-i686-sse2.cmake adds -msse2 (VQ_I686_FLAGS), as the 32-bit DLL is
# built.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686 ${VQ_I686_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686 ${VQ_I686_FLAGS}")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Debian's libgtest-dev holds only the 64-bit libraries.
set(VQ_GTEST_FROM_SOURCES ON)
