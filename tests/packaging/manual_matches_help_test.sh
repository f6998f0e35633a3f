#!/usr/bin/env bash
# The manual page, the README and the bash completion name the same
# commands, the same options for each command and the same exit statuses as
# `zorbly --help`; every list is read from the texts themselves, so a
# command or option added to all of them needs no change here. Every value
# the completion offers for --cart and --save is one the command takes.
#   manual_matches_help_test.sh ZORBLY MANUAL_PAGE COMPLETION_SCRIPT PAGE_SOURCE README EXIT_STATUS_HEADER
set -euo pipefail
zorbly=$(realpath "$1") page=$(realpath "$2") completion=$(realpath "$3")
page_source=$4 readme=$(realpath "$5") exit_header=$(realpath "$6")
# shellcheck source=tests/packaging/test_helpers.sh
source "$(dirname "$0")/test_helpers.sh"

# Options: words that start with - or -- after a space, bracket or quote; not
# after '=', where the word is a value (--trace=--odd).
options_in() {
  grep -oE '(^|[^A-Za-z0-9_=-])--?[a-z][a-z0-9-]*' | sed -E 's/^[^-]//' | sort -u
}

# Synopses as "COMMAND<tab>OPTION" lines (and "COMMAND<tab>" for each
# command): an entry starts with a line "zorbly WORD [SUB|SUB...] ..." and
# goes on over the more indented lines after it that start with '[' or '-'.
# "[NAME options]" is "@NAME options". A line "NAME options: [...]" defines
# such a group, as "@NAME options<tab>OPTION".
synopses_in() {
  awk '
    function emit(text,   rest, k, found) {
      rest = text
      while (match(rest, /\[[a-z][a-z ]* options\]/)) {
        found = substr(rest, RSTART + 1, RLENGTH - 2)
        for (k = 1; k <= n; k++) print names[k] "\t@" found
        rest = substr(rest, RSTART + RLENGTH)
      }
      rest = " " text
      while (match(rest, /[^A-Za-z0-9_=-]--?[a-z][a-z0-9-]*/)) {
        found = substr(rest, RSTART + 1, RLENGTH - 1)
        for (k = 1; k <= n; k++) print names[k] "\t" found
        rest = substr(rest, RSTART + RLENGTH)
      }
    }
    function lead(text) { match(text, /^[ \t]*/); return RLENGTH }
    {
      if ($1 == "zorbly" && $2 ~ /^[a-z]/) {
        n = 0
        if ($3 ~ /^[a-z][a-z|-]*$/) {
          count = split($3, subs, "|")
          for (i = 1; i <= count; i++) names[++n] = $2 " " subs[i]
          skip = 3
        } else {
          names[++n] = $2
          skip = 2
        }
        for (k = 1; k <= n; k++) print names[k] "\t"
        indent = lead($0)
        text = $0
        sub(/^[ \t]*/, "", text)
        for (i = 1; i <= skip; i++) sub(/^[^ \t]+[ \t]*/, "", text)
        emit(text)
        inside = 1
      } else if (match($0, /^[ \t]*[a-z][a-z ]* options:/)) {
        text = substr($0, 1, RLENGTH - 1)
        sub(/^[ \t]*/, "", text)
        n = 1
        names[1] = "@" text
        print names[1] "\t"
        indent = lead($0)
        emit(substr($0, RLENGTH + 1))
        inside = 1
      } else if (inside && lead($0) > indent && $1 ~ /^[-[]/) {
        emit($0)
      } else {
        inside = 0
      }
    }'
}

# "COMMAND OPTION" lines of SYNOPSES, with each group replaced by its
# options as GROUPS define them (a group defined by no options, such as
# "download options", is the options of the command it names).
expand() {
  { sed 's/^/group\t/' <<<"$2"; sed 's/^/entry\t/' <<<"$1"; } | sed -E -f "$work/aliases.sed" | awk -F'\t' '
    $1 == "group" && $3 != "" { members[$2] = members[$2] " " $3; next }
    $1 == "entry" && $2 !~ /^@/ { count++; command[count] = $2; option[count] = $3
                                  if ($3 != "" && $3 !~ /^@/) own[$2] = own[$2] " " $3 }
    END {
      for (i = 1; i <= count; i++) {
        if (option[i] == "") continue
        if (option[i] !~ /^@/) { print command[i] " " option[i]; continue }
        list = members[option[i]]
        # A group defined by no options is the options of the command it names.
        if (list == "") { owner = substr(option[i], 2); sub(/ options$/, "", owner); list = own[owner] }
        if (list == "") { print command[i] " (undefined group " substr(option[i], 2) ")"; continue }
        n = split(list, names, " ")
        for (k = 1; k <= n; k++) print command[i] " " names[k]
      }
    }' | sort -u
}
commands_of() { cut -f1 <<<"$1" | grep -v '^@' | sort -u; }

# The roff source as plain words: \- is a dash, \% and font changes go.
roff_words() {
  sed -E -e 's/\\-/-/g' -e 's/\\%//g' -e 's/\\f[BIRP]//g' "$page"
}
rendered_section() {
  LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/.\x08//g' |
    awk -v want="$1" '/^[A-Z]/ { section = $0; next } section == want'
}

help=$("$zorbly" --help) || fail "$zorbly --help failed"
# "-o, --output PATH": one option by two names, counted by its first.
grep -oE '^ +-[a-z], --[a-z][a-z0-9-]*' <<<"$help" |
  sed -E 's/^ +(-[a-z]), (--[a-z0-9-]+)/s@(^|[[:space:]])\2$@\\1\1@/' >"$work/aliases.sed"
help_usage=$(awk '/^usage:/ { on = 1; next } on && /^[^ ]/ { exit } on' <<<"$help")
help_synopses=$(synopses_in <<<"$help_usage")
help_groups=$(grep '^@' <<<"$help_synopses" || true)
help_pairs=$(expand "$help_synopses" "$help_groups")
help_commands=$(commands_of "$help_synopses")
help_options=$(options_in <<<"$help")
[[ -n $help_options && -n $help_commands ]] || fail "found no commands or options in zorbly --help"

# The manual: an option counts as described when it heads an item (the line
# after .TP); the synopses are those of the rendered SYNOPSIS.
described=$(roff_words | awk 'previous == ".TP" { print } { previous = $1 }' | options_in)
mentioned=$(roff_words | options_in)
manual_synopses=$(rendered_section SYNOPSIS | synopses_in)
manual_pairs=$(expand "$manual_synopses" "$help_groups")

# The README: the first code block after "## The command line".
readme_usage=$(awk '/^## The command line/ { on = 1; next } on && /^```/ { if (inside) exit; inside = 1; next }
                    inside' "$readme")
[[ -n $readme_usage ]] || fail "$readme has no code block after '## The command line'"
readme_synopses=$(synopses_in <<<"$readme_usage")
readme_pairs=$(expand "$readme_synopses" "$help_groups")

# The completion: what it offers as the first word, for each command's
# sub-commands, and after "-" for each command (with --download, which
# brings the download options to build).
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           _zorbly "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
           printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
}
# In an empty folder, so that a command without sub-commands offers nothing.
mkdir "$work/empty" && cd "$work/empty"
completed_commands=$(
  for word in $(complete_words "$zorbly" "" | grep -v '^-'); do
    subs=$(complete_words "$zorbly" "$word" "" | grep -v '^-' || true)
    if [[ -n $subs ]]; then
      for sub in $subs; do echo "$word $sub"; done
    else
      echo "$word"
    fi
  done | sort -u)
completed_pairs=$(
  while read -r command; do
    # shellcheck disable=SC2086 # a command may be two words
    { complete_words "$zorbly" $command -; complete_words "$zorbly" $command --download -; } | grep . |
      sed -E -f "$work/aliases.sed" | sed "s/^/$command /"
  done <<<"$help_commands" | sort -u)

problems=0
report() {
  [[ -n ${2// /} ]] || return 0
  echo "FAILED: $1: $2" >&2
  problems=$((problems + 1))
}
# WHAT, the list from --help, the list found: each item missing on either
# side is named.
compare() {
  report "$1 lacks what zorbly --help has" "$(comm -23 <(echo "$2") <(echo "$3") | tr '\n' ',' | sed 's/,$//')"
  report "$1 has what zorbly --help lacks" "$(comm -13 <(echo "$2") <(echo "$3") | tr '\n' ',' | sed 's/,$//')"
}
compare "the manual page's SYNOPSIS ($page_source) as commands" "$help_commands" "$(commands_of "$manual_synopses")"
compare "the manual page's SYNOPSIS ($page_source) as options of each command" "$help_pairs" "$manual_pairs"
compare "the manual page's option items (.TP in $page_source)" "$help_options" "$described"
report "the manual page's text ($page_source) names options that zorbly --help lacks" \
  "$(comm -13 <(echo "$help_options") <(echo "$mentioned") | tr '\n' ' ')"
compare "the README's synopsis ($readme) as commands" "$help_commands" "$(commands_of "$readme_synopses")"
compare "the README's synopsis ($readme) as options of each command" "$help_pairs" "$readme_pairs"
compare "the bash completion ($completion) as commands" "$help_commands" "$completed_commands"
compare "the bash completion ($completion) as options of each command" "$help_pairs" "$completed_pairs"

# Exit statuses: the table in --help, the manual's EXIT STATUS, the README's
# table and the program's own constants.
help_statuses=$(awk '/^exit status:/ { on = 1; next } on && /^[^ ]/ { exit } on && $1 ~ /^[0-9]+$/ { print $1 }' \
                <<<"$help" | sort -u)
manual_statuses=$(roff_words | awk '/^\.SH/ { on = ($0 ~ /EXIT STATUS/); next }
                                    on && previous == ".TP" && $1 == ".B" { print $2 } { previous = $1 }' | sort -u)
readme_statuses=$(awk -F'|' '/^#+ .*[Ee]xit status/ { on = 1; next } on && /^#/ { exit }
                             on { gsub(/ /, "", $2) } on && $2 ~ /^[0-9]+$/ { print $2 }' "$readme" | sort -u)
code_statuses=$(grep -oE 'kExit[A-Za-z]+ = [0-9]+;' "$exit_header" | grep -oE '[0-9]+' | sort -u)
[[ -n $help_statuses ]] || fail "zorbly --help has no 'exit status:' table"
compare "the manual page's EXIT STATUS ($page_source)" "$help_statuses" "$manual_statuses"
compare "the README's exit status table ($readme)" "$help_statuses" "$readme_statuses"
compare "the program's exit statuses ($exit_header)" "$help_statuses" "$code_statuses"

# Every value the completion offers for --cart and --save is taken by that
# command: the command may fail later (here it always does, since
# --change-cart has no cart file to change), but never as a wrong command
# line (exit status 2). Each command gets the words it needs before them.
# The catalogue's names pass one check in the program: of them only the
# first is tried with each command.
catalogue=$("$zorbly" download --cart list | awk '{ print $1 }')
words_before() {
  case $1 in
    build) echo "-o $work/x.gba $work/missing.nes --download" ;;
    download | "cart verify") echo "$work/x.gba" ;;
    "save backup" | "save restore" | "save verify" | "cart dump") echo "$work/x.bin" ;;
    cable-server) echo "--listen 127.0.0.1:0" ;;
  esac
}
# One command line a line, run a few at a time: "status<tab>line<tab>what
# it said first".
try_value() {
  local status=0 said
  # shellcheck disable=SC2086 # the line splits at blanks
  said=$(ZORBLY_CABLE=virtual timeout 20 "$zorbly" $1 2>&1 >/dev/null) || status=$?
  printf '%s\t%s\t%s\n' "$status" "$1" "${said%%$'\n'*}"
}
export -f try_value
export zorbly
while read -r command; do
  for option in --cart --save; do
    grep -qxF "$command $option" <<<"$help_pairs" || continue
    # shellcheck disable=SC2086 # commands and their words split at blanks
    for value in $(complete_words "$zorbly" $command $(words_before "$command") "$option" "" |
                   grep -vxF -f <(tail -n +2 <<<"$catalogue")); do
      echo "$command $(words_before "$command") $option $value --change-cart"
    done
  done
done <<<"$help_commands" >"$work/values"
[[ -s $work/values ]] || fail "the completion offered no value for --cart or --save"
while IFS=$'\t' read -r status line said; do
  ((status != 2)) || report "the bash completion offers what this command line refuses: $line" "$said"
done < <(tr '\n' '\0' <"$work/values" | xargs -0 -P 4 -I{} bash -c 'try_value "$1"' _ {})

((problems == 0)) || exit 1
echo "commands: $(tr '\n' ' ' <<<"$help_commands")"
echo "options: $(tr '\n' ' ' <<<"$help_options")"
echo "exit statuses: $(tr '\n' ' ' <<<"$help_statuses")"
