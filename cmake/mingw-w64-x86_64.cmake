# Cross-build for 64-bit Windows with mingw-w64. The -posix compilers give
# std::thread and friends, which GoogleTest needs. Everything links statically
# so the programs run on a bare Windows (and under Wine) without extra DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORBLY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORBLY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORBLY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORBLY_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORBLY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static zlib, not the import library of its DLL.
set(ZLIB_LIBRARY /usr/${ZORBLY_MINGW_PREFIX}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${ZORBLY_MINGW_PREFIX}/include CACHE PATH "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and test discovery run the programs through Wine (64-bit only; see
# scripts/wine-run.sh for the prefix and the display they need).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
