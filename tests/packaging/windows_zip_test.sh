#!/usr/bin/env bash
# Makes the Windows zip from the install rules and the CPack settings of the
# cross-build, unpacks it and starts both programs from the unpacked folder
# under Wine (run through scripts/wine-run.sh):
#   windows_zip_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(realpath "$1") version=$2
# shellcheck source=tests/packaging/test_helpers.sh
source "$(dirname "$0")/test_helpers.sh"

# As in debian_package_test.sh: a staged install instead of cpack's own,
# which would first build every target again.
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null
(cd "$build" && cpack -G ZIP -B "$work/out" -D CPACK_INSTALL_CMAKE_PROJECTS= \
  -D "CPACK_INSTALLED_DIRECTORIES=$stage;.") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
name=zorbly-$version-win64
[[ -f $work/out/$name.zip ]] || { ls "$work/out"; fail "no $name.zip"; }

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$work/out/$name.zip")
files=$(cd "$work/unpacked" && find . -type f | sort)
expected=$'./'$name$'/README.txt\n./'$name$'/Zorbly.exe\n./'$name$'/zorbly-cli.exe'
[[ $files == "$expected" ]] || fail "the zip holds"$'\n'"$files"$'\n'"not"$'\n'"$expected"
folder=$work/unpacked/$name

# The README as Windows text: every line ends in CR LF.
readme=$folder/README.txt
[[ $(grep -c '' "$readme") -gt 10 ]] || fail "README.txt is nearly empty"
[[ $(grep -c $'\r$' "$readme") == $(grep -c '' "$readme") ]] || fail "README.txt has lines without CR LF"
[[ $(head -n1 "$readme") == "# Zorbly $version"$'\r' ]] || fail "README.txt does not name version $version"

# Static: nothing but system libraries is imported.
for program in Zorbly.exe zorbly-cli.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$folder/$program" | awk '/DLL Name:/ {print tolower($3)}')
  [[ -n $dlls ]] || fail "$program imports nothing?"
  if grep -E '^(lib|zlib)' <<<"$dlls"; then fail "$program needs DLLs that Windows does not have"; fi
done

# The version resource: the fixed file info (after its 0xFEEF04BD signature)
# and the version text.
IFS=. read -r major minor patch <<<"$version"
signature=$(LC_ALL=C grep -obUaP '\xBD\x04\xEF\xFE' "$folder/Zorbly.exe" | head -n1 | cut -d: -f1)
[[ -n $signature ]] || fail "Zorbly.exe has no version resource"
read -r file_ms file_ls product_ms product_ls < <(od -An -tu4 -j $((signature + 8)) -N16 "$folder/Zorbly.exe")
want_ms=$(((major << 16) | minor)) want_ls=$((patch << 16))
[[ "$file_ms $file_ls $product_ms $product_ls" == "$want_ms $want_ls $want_ms $want_ls" ]] ||
  fail "Zorbly.exe's version resource says $file_ms $file_ls $product_ms $product_ls, not $version.0"
strings -el "$folder/Zorbly.exe" | grep -qx "$version.0" || fail "Zorbly.exe's version text is not $version.0"

# Both programs, started from the unpacked folder.
said=$(cd "$folder" && wine ./zorbly-cli.exe --version | tr -d '\r') || fail "zorbly-cli.exe --version failed"
[[ $said == "zorbly $version" ]] || fail "zorbly-cli.exe --version says '$said', not 'zorbly $version'"
# The smoke test starts Zorbly.exe, finds its window by caption, and closes it.
wine "$build/window_smoke.exe" "$folder/Zorbly.exe" "$work/artifacts" >"$work/smoke.log" 2>&1 ||
  { cat "$work/smoke.log"; fail "Zorbly.exe from the zip did not start and close cleanly"; }
echo "zip test passed: $name.zip"
