#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses everything from there:
#   install_test.sh BUILD_DIR VERSION MAKE_SAMPLE_DATA
set -euo pipefail
build=$1 version=$2 samples_tool=$3
# shellcheck source=tests/packaging/test_helpers.sh
source "$(dirname "$0")/test_helpers.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
for file in bin/zorbly share/man/man1/zorbly.1 share/bash-completion/completions/zorbly share/doc/zorbly/README.md; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done
[[ -x $prefix/bin/zorbly ]] || fail "bin/zorbly is not executable"
# Nothing may tie the program to the build tree.
if readelf -d "$prefix/bin/zorbly" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "bin/zorbly still looks for libraries in the build tree"
fi

# Run as a user would: the build tree out of reach.
export PATH=$prefix/bin:/usr/bin:/bin
check_version_and_build "$prefix/bin/zorbly" "$version" "$samples_tool"
[[ $(head -n1 "$prefix/share/doc/zorbly/README.md") == "# Zorbly $version" ]] ||
  fail "the installed README does not name version $version"
check_manual "$prefix/share/man/man1/zorbly.1" "$version"

# The completion script as bash-completion would load it, with zorbly from
# the install location answering the catalogue question.
completion=$prefix/share/bash-completion/completions/zorbly
# bash-completion finds it in the data folders it searches; /usr/local/share
# and /usr/share are among them unless XDG_DATA_DIRS says otherwise.
loaded=$(XDG_DATA_DIRS=$prefix/share bash -c 'source /usr/share/bash-completion/bash_completion && _completion_loader zorbly; complete -p zorbly' 2>&1) ||
  fail "bash-completion does not load the installed completion: $loaded"
[[ $loaded == "complete -F _zorbly zorbly" ]] || fail "bash-completion loads '$loaded' for zorbly"
expect_completion "$completion" "build crc download save cart cable cable-server --help --version" zorbly ""
expect_completion "$completion" "build" zorbly b
expect_completion "$completion" "--output --emulator --splash --autonumber --flag-small --titles --settings --save-list --download" zorbly build --
expect_completion "$completion" "virtual usb usb: tcp:" zorbly download x.gba --cable ""
expect_completion "$completion" "list udev-rule" zorbly cable ""
expect_completion "$completion" "backup restore verify erase" zorbly save ""
expect_completion "$completion" "info dump verify recover" zorbly cart --cart 3 ""
# Every catalogue name, as the installed program lists it.
names=$(zorbly download --cart list | awk '{print $1}' | tr '\n' ' ')
[[ -n $names ]] || fail "zorbly download --cart list printed no names"
expect_completion "$completion" "none rom $names 0 1 2 3 4 5 6 7 8 9" zorbly download x.gba --cart ""
expect_completion "$completion" "none rom list $names 0 1 2 3 4 5 6 7 8 9" zorbly download --cart ""
expect_completion "$completion" "none rom $names 0 1 2 3 4 5 6 7 8 9" zorbly cart info --cart ""
expect_completion "$completion" "sram32k sram64k sram128k" zorbly download x.gba --save sram
# File names where a file is wanted.
mkdir "$work/files" && touch "$work/files/games.gba" "$work/files/games.nes"
(cd "$work/files" && expect_completion "$completion" "games.gba games.nes" zorbly build -o game)
echo "install test passed"
