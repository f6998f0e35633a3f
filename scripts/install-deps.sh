#!/usr/bin/env bash
# Installs what building and testing Zorbly needs on Debian 12 (run as root),
# plus any further Debian packages named as arguments.
set -euo pipefail
# The packaging tests need man and two manual-page linters (man-db brings
# groff), bash-completion, and dpkg-shlibdeps for the Debian package's
# dependencies. libusb is the USB cable's library; umockdev emulates a USB
# device for its tests.
packages=(build-essential cmake pkg-config googletest libgtest-dev libgmock-dev zlib1g-dev
          gcc-arm-none-eabi binutils-arm-none-eabi libunicorn-dev
          libusb-1.0-0-dev umockdev libumockdev-dev
          man-db mandoc bash-completion dpkg-dev ccache "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
