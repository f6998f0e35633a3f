# shellcheck shell=bash
# Shared by the packaging tests: a scratch folder, failing with a message,
# and the checks every installed copy of zorbly must pass.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# ZORBLY VERSION MAKE_SAMPLE_DATA: the version line, and an image built from
# the sample data.
check_version_and_build() {
  local zorbly=$1 version=$2 samples_tool=$3
  local said
  said=$("$zorbly" --version) || fail "$zorbly --version failed"
  [[ $said == "zorbly $version" ]] || fail "$zorbly --version says '$said', not 'zorbly $version'"
  rm -rf "$work/samples"
  "$samples_tool" "$work/samples" >/dev/null
  (cd "$work/samples" &&
    "$zorbly" build -o out/sample.gba --emulator Korvatine.GBA --splash splash.raw --autonumber \
      --titles titles.dat --settings goodFamicart.lst roms >"$work/build.log" 2>"$work/build.err") ||
    { cat "$work/build.log" "$work/build.err"; fail "$zorbly build failed"; }
  [[ -s $work/samples/out/sample.gba ]] || fail "$zorbly build wrote no image"
  grep -q '^total .* ROMs, with splash$' "$work/build.log" || { cat "$work/build.log"; fail "no image listing"; }
}

# PAGE VERSION: man renders the page without complaint, and both linters
# are silent.
check_manual() {
  local page=$1 version=$2
  local text
  text=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>"$work/man.err" | sed 's/.\x08//g') || fail "man -l $page failed"
  [[ ! -s $work/man.err ]] || { cat "$work/man.err"; fail "man -l $page complained"; }
  grep -q '^ZORBLY(1) ' <<<"$text" || fail "man -l $page shows no ZORBLY(1) header"
  grep -q "^Zorbly $version " <<<"$text" || fail "the manual page does not name version $version"
  grep -q '^EXIT STATUS$' <<<"$text" || fail "the manual page has no EXIT STATUS"
  local lint
  lint=$(mandoc -T lint -W style "$page" 2>&1) || true
  [[ -z $lint ]] || fail "mandoc -T lint: $lint"
  lint=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $lint"
  [[ -z $lint ]] || fail "groff -ww: $lint"
}

# SCRIPT "EXPECTED WORDS" WORD...: completing the last WORD offers exactly
# the expected words (in any order).
expect_completion() {
  local script=$1 expected=$2
  shift 2
  local got
  got=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
                 _zorbly "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
                 printf "%s\n" "${COMPREPLY[@]}"' completion "$script" "$@" | sort -u | tr '\n' ' ')
  local want
  want=$(tr ' ' '\n' <<<"$expected" | grep -v '^$' | sort -u | tr '\n' ' ')
  [[ $got == "$want" ]] || fail "completing '$*' offers '$got', expected '$want'"
}
