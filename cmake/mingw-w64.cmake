# Windows DLLs with mingw-w64, run under Wine by CTest. Included by the
# toolchain files mingw-i686.cmake and mingw-x86_64.cmake after they set
# VQ_MINGW_TRIPLET (the compilers' prefix) and VQ_WINE_ARCH (win32 or win64,
# the Wine prefix the programs run in).
# The -posix compilers bring winpthreads, so std::thread works; the top-level
# CMakeLists.txt links it and the rest of the runtime statically.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VQ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VQ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VQ_MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${VQ_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB /usr/bin/${VQ_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Ranlib")
set(VQ_DLLTOOL /usr/bin/${VQ_MINGW_TRIPLET}-dlltool CACHE FILEPATH "dlltool that writes the ordinal-only import library")
set(VQ_OBJDUMP /usr/bin/${VQ_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump that reads the export and import tables")
set(VQ_OBJCOPY /usr/bin/${VQ_MINGW_TRIPLET}-objcopy CACHE FILEPATH "objcopy that splits the debug data off the shipped DLLs and programs")

set(CMAKE_FIND_ROOT_PATH /usr/${VQ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test program runs through Wine, in a prefix of its own inside the
# build tree.
get_filename_component(_vq_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_vq_wine_run};--arch=${VQ_WINE_ARCH};--prefix=${CMAKE_BINARY_DIR}/wineprefix")
