#!/usr/bin/env bash
# Sets up, builds, makes the sample data and builds an image from it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
rm -rf sample-data
build/tools/make_sample_data sample-data
cd sample-data
../build/src/cli/zorbly build -o out/sample.gba --emulator Korvatine.GBA --splash splash.raw \
  --autonumber --flag-small --titles titles.dat --settings goodFamicart.lst roms
