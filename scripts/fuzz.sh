#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each on its seed corpus:
#   scripts/fuzz.sh                  a short fixed number of runs each (CI)
#   scripts/fuzz.sh --long [SECONDS] each target for SECONDS (default 600)
# Prints executions and coverage per target; a finding stops the script with
# the crashing input saved under build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=short
seconds=600
runs=${ZORBLY_FUZZ_RUNS:-10000}
if [[ ${1:-} == --long ]]; then
  mode=long
  seconds=${2:-600}
fi

bash scripts/install-deps.sh clang libclang-rt-14-dev

# shellcheck source=scripts/ccache.sh
source scripts/ccache.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBLY_FUZZ=ON \
  -DZORBLY_SANITIZE=ON -DZORBLY_BUILD_TESTS=OFF -DZORBLY_BUILD_CONSOLE=OFF -DZORBLY_BUILD_BENCHMARKS=OFF \
  "${ccache_launcher[@]}" \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target zorbly_fuzzers >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
findings=build-fuzz/findings
mkdir -p "$findings"
printf '%-22s %12s %8s %8s %8s\n' target executions seconds cov features
status=0
for binary in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$binary")
  seeds=fuzz/corpus/${name%_fuzz}
  work=$(mktemp -d)
  log=$work/log
  if [[ $mode == long ]]; then limit=(-max_total_time="$seconds"); else limit=(-runs="$runs" -seed=1); fi
  start=$SECONDS
  # New inputs go to the scratch folder; the seeds in the repository stay as they are.
  if ! "$binary" "${limit[@]}" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/$name-" "$work" "$seeds" >"$log" 2>&1; then
    status=1
    echo "$name: FOUND A FAULT (input in $findings):"
    grep -E "ERROR|check failed|runtime error|SUMMARY" "$log" | head -n 8
  fi
  executions=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  printf '%-22s %12s %8s %8s %8s\n' "$name" "${executions:-?}" "$((SECONDS - start))" "${coverage:-?}" "${features:-?}"
  rm -rf "$work"
done
exit $status
