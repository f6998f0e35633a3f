#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 (64-bit, statically linked):
#   scripts/build-windows.sh DIR [cmake options...]
# DIR receives Zorbly.exe (the window), zorbly-cli.exe (the command line), the
# zip that ships both with the README (zorbly-VERSION-win64.zip) and the test
# programs that run under Wine (scripts/wine-run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: scripts/build-windows.sh DIR [cmake options...]}
shift

bash scripts/install-deps.sh cmake mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 xvfb x11-utils

# The console loader is ARM code built by host tools: a native build makes its
# embeddable source, which the Windows programs compile in. The native zorbly
# serves the virtual console to the end-to-end tests (zorbly cable-server).
# shellcheck source=scripts/ccache.sh
source scripts/ccache.sh
cmake -S . -B "$dir/host" -DCMAKE_BUILD_TYPE=Release -DZORBLY_BUILD_TESTS=OFF "${ccache_launcher[@]}" >/dev/null
cmake --build "$dir/host" --target zorbly_console_loader zorbly -j "$(nproc)"
host=$(cd "$dir/host" && pwd)
loader_source=$host/loader/gen/console_loader.cpp

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZORBLY_BUILD_CONSOLE=OFF -DZORBLY_BUILD_TESTS=ON \
  -DZORBLY_CONSOLE_LOADER_SOURCE="$loader_source" -DZORBLY_CABLE_SERVER="$host/src/cli/zorbly" \
  "${ccache_launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && cpack -G ZIP >/dev/null)
ls -l "$dir"/Zorbly.exe "$dir"/zorbly-cli.exe "$dir"/zorbly-*-win64.zip
