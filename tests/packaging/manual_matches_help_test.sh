#!/usr/bin/env bash
# The manual page and the bash completion name the same commands and options
# as `zorbly --help`; all three lists are read from the texts themselves.
#   manual_matches_help_test.sh ZORBLY MANUAL_PAGE COMPLETION_SCRIPT [PAGE_SOURCE]
set -euo pipefail
zorbly=$(realpath "$1") page=$(realpath "$2") completion=$(realpath "$3")
page_source=${4:-$page}
# shellcheck source=tests/packaging/test_helpers.sh
source "$(dirname "$0")/test_helpers.sh"

# Options: words that start with - or -- after a space, bracket or quote; not
# after '=', where the word is a value (--trace=--odd).
options_in() {
  grep -oE '(^|[^A-Za-z0-9_=-])--?[a-z][a-z0-9-]*' | sed -E 's/^[^-]//' | sort -u
}

# Commands from usage lines "zorbly WORD [SUB|SUB...] ...": the word, and
# each sub-command when lower-case words follow.
commands_in() {
  awk '$1 == "zorbly" && $2 ~ /^[a-z]/ {
         if ($3 ~ /^[a-z][a-z|-]*$/) { n = split($3, subs, "|"); for (i = 1; i <= n; i++) print $2 " " subs[i] }
         else print $2
       }' | sort -u
}

# The roff source as plain words: \- is a dash, \% and font changes go.
roff_words() {
  sed -E -e 's/\\-/-/g' -e 's/\\%//g' -e 's/\\f[BIRP]//g' "$page"
}

help=$("$zorbly" --help) || fail "$zorbly --help failed"
help_options=$(options_in <<<"$help")
help_commands=$(commands_in <<<"$help")
[[ -n $help_options && -n $help_commands ]] || fail "found no commands or options in zorbly --help"

# The manual: an option counts as described when it heads an item (the line
# after .TP); the commands are those of the rendered SYNOPSIS.
described=$(roff_words | awk 'previous == ".TP" { print } { previous = $1 }' | options_in)
mentioned=$(roff_words | options_in)
synopsis=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/.\x08//g' |
           awk '/^[A-Z]/ { section = $0; next } section == "SYNOPSIS"' | commands_in)

# The completion: what it offers as the first word, for each command's
# sub-commands, and after "-" anywhere (with --download, which brings the
# download options to build).
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           _zorbly "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
           printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
}
# In an empty folder, so that a command without sub-commands offers nothing.
mkdir "$work/empty" && cd "$work/empty"
completed_commands=$(
  for word in $(complete_words zorbly "" | grep -v '^-'); do
    subs=$(complete_words zorbly "$word" "" | grep -v '^-' || true)
    if [[ -n $subs ]]; then
      for sub in $subs; do echo "$word $sub"; done
    else
      echo "$word"
    fi
  done | sort -u)
completed_options=$(
  {
    complete_words zorbly -
    while read -r command; do
      # shellcheck disable=SC2086 # a command may be two words
      { complete_words zorbly $command -; complete_words zorbly $command --download -; }
    done <<<"$help_commands"
  } | sort -u)

problems=0
report() {
  [[ -n ${2// /} ]] || return 0
  echo "FAILED: $1: $2" >&2
  problems=$((problems + 1))
}
# WHAT, the list from --help, the list found: each name missing on either
# side is named.
compare() {
  report "$1 lacks what zorbly --help has" "$(comm -23 <(echo "$2") <(echo "$3") | tr '\n' ' ')"
  report "$1 has what zorbly --help lacks" "$(comm -13 <(echo "$2") <(echo "$3") | tr '\n' ' ')"
}
compare "the manual page's SYNOPSIS ($page_source) as commands" "$help_commands" "$synopsis"
compare "the manual page's option items (.TP in $page_source)" "$help_options" "$described"
report "the manual page's text ($page_source) names options that zorbly --help lacks" \
  "$(comm -13 <(echo "$help_options") <(echo "$mentioned") | tr '\n' ' ')"
compare "the bash completion ($completion) as commands" "$help_commands" "$completed_commands"
compare "the bash completion ($completion) as options" "$help_options" "$completed_options"
((problems == 0)) || exit 1
echo "commands: $(tr '\n' ' ' <<<"$help_commands")"
echo "options: $(tr '\n' ' ' <<<"$help_options")"
