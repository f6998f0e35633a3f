#!/usr/bin/env bash
# The whole fault sweep: every download operation of tests/faults with a
# cut, a flipped reply bit, a repeated reply word and a stall at every
# transfer (the ctest runs every 60th). The operations run side by side,
# one job per core:
#   scripts/fault-sweep.sh [--every K] [--seed S]
# Ends with "fault sweep: N faults, 0 false successes, 0 bytes lost"; exits 1
# when any operation reported success over a wrong cartridge, failed without
# a message, lost bytes or could not be finished.
set -euo pipefail
cd "$(dirname "$0")/.."
every=1
seed=1
while (($#)); do
  case $1 in
    --every) every=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: scripts/fault-sweep.sh [--every K] [--seed S]" >&2; exit 2 ;;
  esac
done

bash scripts/build.sh build >/dev/null
cmake --build build -j "$(nproc)" --target fault_sweep >/dev/null
sweep=build/tests/faults/fault_sweep
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

operations=(intel-0017 intel-0016-pair page-001c-pair intel-8897)
jobs=$(nproc)
status=0
for i in "${!operations[@]}"; do
  "$sweep" --every "$every" --seed "$seed" --only "${operations[i]}" >"$work/$i.out" 2>"$work/$i.err" &
  if (((i + 1) % jobs == 0)); then wait || status=1; fi
done
wait || status=1

faults=0 false=0 lost=0
for i in "${!operations[@]}"; do
  cat "$work/$i.err" >&2
  line=$(grep '^download' "$work/$i.out" || true)
  echo "$line"
  read -r f s l < <(sed -E 's/.*: fault sweep: ([0-9]+) faults, ([0-9]+) false successes, ([0-9]+) bytes lost.*/\1 \2 \3/' <<<"$line")
  faults=$((faults + ${f:-0})) false=$((false + ${s:-0})) lost=$((lost + ${l:-0}))
done
echo "fault sweep: $faults faults, $false false successes, $lost bytes lost (every $every transfers, seed $seed)"
exit $status
