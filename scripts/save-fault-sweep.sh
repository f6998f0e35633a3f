#!/usr/bin/env bash
# Every fault at every transfer of a save backup, erase and restore (flash,
# SRAM and EEPROM saves): minutes, not for CI. Prints the sweep's summary.
#   scripts/save-fault-sweep.sh [BUILD_DIR]
# ZORBLY_SWEEP_SAVES=flash64k,eeprom8k picks other saves than the three it takes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake --build "$dir" -j "$(nproc)" --target console_tools_tests
ZORBLY_FULL_SWEEP=1 "$dir/tests/console_tools/console_tools_tests" --gtest_filter='SaveFaultSweep.*' |
  grep -E '^fault sweep:|FAILED|OK \]'
