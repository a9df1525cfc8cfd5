#!/usr/bin/env bash
# Bash completion of quillmere-cli, driven as bash drives it: commands,
# options, option values and file names, and the value lists it knows by
# heart checked against what the program accepts.
#   completion_test.sh QUILLMERE_CLI COMPLETION_FILE
set -uo pipefail
cli=$(readlink -f "$1")
completion=$(readlink -f "$2")
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "completion_test: $framework is missing (Debian package bash-completion)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.pst b.OST c.txt d.json
mkdir sub

# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

failures=0

# The completions bash offers for LINE (typed with the cursor at its end),
# sorted, on one line. The line is split into words as readline splits it:
# at blanks, with '=' a word of its own.
completions_of() {
  local line=$1 word
  local -a words=()
  for word in $line; do
    while [[ $word == *=* ]]; do
      [[ -n ${word%%=*} ]] && words+=("${word%%=*}")
      words+=("=")
      word=${word#*=}
    done
    [[ -n $word ]] && words+=("$word")
  done
  [[ $line == *' ' || $line == *= ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _quillmere_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  [[ ${#COMPREPLY[@]} -gt 0 ]] && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}

# MODE is "is" (exactly these) or "has" (at least these).
check() {
  local mode=$1 line=$2 want=$3 got item
  got=$(completions_of "quillmere-cli $line")
  if [[ $mode == is ]]; then
    [[ $got == "$want" ]] && return
  else
    for item in $want; do
      [[ " $got " == *" $item "* ]] || break
    done
    [[ " $got " == *" $item "* ]] && return
  fi
  echo "FAIL: 'quillmere-cli $line<TAB>' $mode [$want], got [$got]"
  ((failures++))
}

#     mode  typed so far                                  completions
check has  ''                                            '--help --version demo info mkpst scan'
check is   'sc'                                          'scan'
check is   'scan --crit'                                 '--criteria'
check has  'scan --'                                     '--criteria --folder --json --list-duplicates --log --period --range --reader --scope'
check has  'mkpst --'                                    '--generate --items --seed --format'
check is   'info --'                                     '--help --reader'
check is   'scan --criteria sub'                         'subject'
check is   'scan --criteria text,sender-'                'text,sender-email text,sender-name'
check is   'scan --criteria=sub'                         'subject'
check is   'scan --scope '                               'file folder'
check is   'scan --period last-y'                        'last-year'
check is   'info --reader '                              'fast libpff'
check is   'scan --reader=l'                             'libpff'
check is   'mkpst --generate --format o'                 'ost4k'
check is   'scan --action move-to-'                      'move-to-deleted move-to-subfolder='
check is   'mkpst --generate --items '                   ''
check is   'scan --range '                               ''
check is   'scan --folder '                              ''
check is   'scan '                                       'a.pst b.OST sub'
check is   'scan --json a.pst '                          'a.pst b.OST sub'
check is   'info --reader fast '                         'a.pst b.OST sub'
check is   'scan --log '                                 'a.pst b.OST c.txt d.json sub'
check is   'scan --log=d'                                'd.json'
check is   'scan --make-new-pst '                        'sub'
check is   'scan --no-content-check '                    'a.pst b.OST sub'
check is   'demo '                                       'd.json sub'
check is   'mkpst '                                      'd.json sub'
check is   'mkpst d.json '                               'a.pst b.OST sub'
check is   'mkpst --generate --items 5 '                 'a.pst b.OST sub'

# The criteria, actions and periods the completion offers are the ones the
# program takes, and every period its --help lists is offered.
for criterion in $(completions_of "quillmere-cli scan --criteria "); do
  "$cli" scan --criteria "$criterion" --help >/dev/null 2>&1 ||
    { echo "FAIL: completion offers criterion '$criterion', which scan refuses"; ((failures++)); }
done
for action in $(completions_of "quillmere-cli scan --action "); do
  [[ $action == *= ]] && action+=Archive
  "$cli" scan --action "$action" --help >/dev/null 2>&1 ||
    { echo "FAIL: completion offers action '$action', which scan refuses"; ((failures++)); }
done
offered=" $(completions_of "quillmere-cli scan --period ") "
periods=$("$cli" scan --help | sed -nE 's/^ {20,}([a-z0-9-]+)  \(.*/\1/p')
[[ -n $periods ]] || { echo "FAIL: no periods found in scan --help"; ((failures++)); }
for period in $periods; do
  [[ $offered == *" $period "* ]] || { echo "FAIL: period '$period' of scan --help is not offered"; ((failures++)); }
  "$cli" scan --period "$period" --help >/dev/null 2>&1 ||
    { echo "FAIL: scan refuses period '$period'"; ((failures++)); }
done

if ((failures > 0)); then
  echo "completion_test: $failures failure(s)"
  exit 1
fi
echo "completion_test: passed"
