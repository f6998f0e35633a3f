#!/usr/bin/env bash
# Every zorbly command line in the README's code blocks is a synopsis (with
# placeholders such as FILE or [...]), is marked "# example: WHY" where it
# can't run here, or runs: in README order, in one folder of sample data, on
# the virtual console, each must succeed.
#   readme_commands_test.sh ZORBLY MAKE_SAMPLE_DATA README
set -euo pipefail
zorbly=$(realpath "$1") samples_tool=$(realpath "$2") readme=$(realpath "$3")
# shellcheck source=tests/packaging/test_helpers.sh
source "$(dirname "$0")/test_helpers.sh"

# Lines of fenced blocks and of blocks indented by four spaces; a fenced
# block that starts with "usage:" is the synopsis of --help.
code_lines() {
  awk '/^```/ { fenced = !fenced; usage = 0; next }
       fenced && /^usage:/ { usage = 1 }
       (fenced && !usage) || (!fenced && /^    /) { sub(/^ */, ""); print }' "$readme"
}
is_synopsis() {
  local word
  [[ $1 == *"["* || $1 == *" | "* || $1 == *"..."* ]] && return 0
  for word in $1; do
    [[ $word =~ ^[A-Z][A-Z0-9_:.-]*[A-Z]$ ]] && return 0
  done
  return 1
}

"$samples_tool" "$work/samples" >/dev/null
mkdir "$work/bin"
ln -s "$zorbly" "$work/bin/zorbly"
export PATH=$work/bin:$PATH ZORBLY_CABLE=virtual

ran=0 marked=0 said=0
mapfile -t lines < <(code_lines)
for ((i = 0; i < ${#lines[@]}; i++)); do
  line=${lines[i]#\$ }
  [[ $line == "zorbly "* ]] || continue
  if [[ $line == *"# example:"* ]]; then
    marked=$((marked + 1))
    continue
  fi
  is_synopsis "$line" && continue
  # A command followed by a "zorbly: " line shows a message: the command
  # fails and says exactly that as its last word.
  message=
  [[ ${lines[i + 1]:-} == "zorbly: "* ]] && message=${lines[i + 1]}
  status=0
  (cd "$work/samples" && timeout 120 bash -c "$line") >"$work/out" 2>"$work/err" || status=$?
  if [[ -n $message ]]; then
    ((status != 0)) || fail "the README's '$line' succeeded; it shows a failure"
    [[ $(tail -n 1 "$work/err") == "$message" ]] ||
      { cat "$work/err"; fail "the README's '$line' said '$(tail -n 1 "$work/err")', not '$message'"; }
    said=$((said + 1))
    continue
  fi
  ((status == 0)) || { cat "$work/out" "$work/err"; fail "the README's '$line' exited with $status"; }
  ran=$((ran + 1))
done
((ran > 0)) || fail "found no command line to run in $readme"
((said > 0)) || fail "found no message shown with its command in $readme"
echo "README command lines: $ran run, $said messages as shown, $marked marked as examples that can't run here"
