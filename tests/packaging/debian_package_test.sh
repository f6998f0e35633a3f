#!/usr/bin/env bash
# Makes the Debian package from the install rules and the CPack settings of
# the build, unpacks it into a scratch root and uses zorbly from there:
#   debian_package_test.sh BUILD_DIR VERSION MAKE_SAMPLE_DATA
set -euo pipefail
build=$1 version=$2 samples_tool=$3
# shellcheck source=tests/packaging/test_helpers.sh
source "$(dirname "$0")/test_helpers.sh"

# As the README makes it: cpack in the build folder packages what is built
# and builds nothing more.
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$work/out/zorbly_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { ls "$work/out"; fail "no package $(basename "$deb")"; }

[[ $(dpkg-deb -f "$deb" Package) == zorbly ]] || fail "the package is not called zorbly"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package version is not $version"
root=$work/root
dpkg -x "$deb" "$root"
# The libraries the program links, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/, /\n/g' <<<"$depends" | awk '{print $1}')
libraries=(libc6 libstdc++6 zlib1g)
# The USB cable's library, where the build found it.
objdump -p "$root/usr/bin/zorbly" | grep -q 'NEEDED *libusb-1.0' && libraries+=(libusb-1.0-0)
for library in "${libraries[@]}"; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$')
expected=$'./usr/bin/zorbly\n./usr/share/bash-completion/completions/zorbly\n./usr/share/doc/zorbly/README.md\n./usr/share/man/man1/zorbly.1'
[[ $(sort <<<"$files") == "$expected" ]] || fail "the package holds"$'\n'"$files"$'\n'"not"$'\n'"$expected"

export PATH=/usr/bin:/bin
check_version_and_build "$root/usr/bin/zorbly" "$version" "$samples_tool"
check_manual "$root/usr/share/man/man1/zorbly.1" "$version"
echo "package test passed: $(basename "$deb"), Depends: $depends"
