# shellcheck shell=bash
# Sourced by the build scripts: ccache keeps compiled objects between runs
# and between clones of the tree (paths are hashed relative to the tree's
# top), for the native, sanitizer, fuzz and Windows builds alike. Sets
# ccache_launcher to the CMake options that use it (empty without ccache).
ccache_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
