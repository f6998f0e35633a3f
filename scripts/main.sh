#!/usr/bin/env bash
# Sets up, builds, makes the sample data, builds an image from it and sends
# that image to the virtual console, as onto a flash cartridge in its slot.
# Pictures of the screen land in build/artifacts/: the loader's banner while
# it takes the image, and the started image listing the entries it found.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
rm -rf sample-data
build/tools/make_sample_data sample-data
mkdir -p build/artifacts
artifacts=$(pwd)/build/artifacts
cd sample-data
../build/src/cli/zorbly build -o out/sample.gba --emulator Korvatine.GBA --splash splash.raw \
  --autonumber --flag-small --titles titles.dat --settings goodFamicart.lst roms
echo
# The cartridge (kind 3: a chip pair, 8 MB, 256 KB erase blocks) is kept in a
# file between runs.
../build/src/cli/zorbly download out/sample.gba --cable virtual --cart 3 \
  --cart-file "$artifacts/virtual-cartridge.bin" \
  --banner-screenshot "$artifacts/banner.png" --screenshot "$artifacts/started.png"
