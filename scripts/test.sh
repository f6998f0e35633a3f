#!/usr/bin/env bash
# Sets up, builds and runs every test: once normally, once under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")
# The benchmarks are no tests: not built again with the sanitizers.
bash scripts/build.sh build-asan -DZORBLY_SANITIZE=ON -DZORBLY_BUILD_BENCHMARKS=OFF
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build-asan && ctest --output-on-failure -j "$(nproc)")

# Fuzzing: every reader of outside input for a short fixed number of runs
# (scripts/fuzz.sh --long runs them for longer).
bash scripts/fuzz.sh

# --- Windows: cross-built programs and their tests, run under Wine on Xvfb ---
bash scripts/build-windows.sh build-windows
bash scripts/wine-run.sh ctest --test-dir build-windows --output-on-failure
