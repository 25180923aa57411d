#!/usr/bin/env bash
# The bash completion, sourced into a bare bash (no bash-completion helpers),
# offers arlimat's options, files after --config, and after --area the tags
# that the real binary reads from the squish.cfg named by --config or by
# SQUISH, as arlimat takes them: -P's passthrough areas
# left out when -P is given, a tag with quotes, a backslash or a byte that is
# not UTF-8 as its own bytes, quoted for the shell.
set -u
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s' "$PWD/$1" ;; esac; }
arlimat=$(abs "$1")
completion=$(abs "$2")
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || fail "cd"

mkdir fido other
printf '%s\r\n' \
  'ECHOAREA FIDO.CHAT  fido/chat -$ -$M100' \
  'ECHOAREA FIDO.TEST  fido/test -$ -0' \
  'ECHOAREA fido.lower fido/lower -$' \
  'ECHOAREA OLD.MSG    msg/old -M100' \
  'LOCALAREA SYSOP     fido/sysop -$' \
  >fido/squish.cfg
printf '%s\n' 'ECHOAREA ELSEWHERE other/x -$' \
  "ECHOAREA Q\"B\\S$(printf '\351') other/y -\$" >other/squish.cfg
: >notes.txt

# The candidates bash would get for the words given, one a line: the word
# under the cursor is the one marked with a leading ^, else the last.
complete_words() {
  local i cword=$((${#words[@]} - 1))
  for i in "${!words[@]}"; do
    [[ ${words[i]} == ^* ]] && cword=$i && words[i]=${words[i]#^}
  done
  env "$@" CWORD=$cword bash --norc --noprofile -c '
    source "$0" || exit 1
    COMP_WORDS=("$@")
    COMP_CWORD=$CWORD
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _arlimat "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' "$completion" "${words[@]}"
}

# Each case: a name, the environment (or -), the words, then "::" and the
# candidates expected, in order.
status=0
check() {
  local name=$1 environment=$2
  shift 2
  words=()
  while [ "$1" != "::" ]; do words+=("$1"); shift; done
  shift
  local expected actual
  # bash sorts what it shows; the order of the reply does not matter.
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [ $# -eq 0 ] && expected=""
  if [ "$environment" = - ]; then
    actual=$(complete_words -u SQUISH | LC_ALL=C sort)
  else
    actual=$(complete_words -u SQUISH "$environment" | LC_ALL=C sort)
  fi
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: $name"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual")
    status=1
  fi
}

options=(-P -R --dry-run -Q --quiet --strict --keep-going --json --area
         --config --no-read-ahead --version --help)
check "every option on an empty word" - arlimat "" :: "${options[@]}"
check "every option after a dash" - arlimat -P - :: "${options[@]}"
check "options by their prefix" - arlimat --k :: --keep-going
check "an option typed in capitals" - arlimat --DR :: --dry-run
check "no option for an unknown prefix" - arlimat --x ::
check "nothing for a word" - arlimat wo ::
check "files after --config" - arlimat --config "" :: fido/ notes.txt other/
check "files after --config=" - arlimat --config = no :: notes.txt
check "files in a folder after --config" - arlimat --config fido/s :: fido/squish.cfg
check "--config=FILE as one word" - arlimat --config=no :: --config=notes.txt

quoted=$(printf '%q' "Q\"B\\S$(printf '\351')")
check "the tags of --config's squish.cfg" - \
  "$arlimat" --config fido/squish.cfg --area "" :: FIDO.CHAT FIDO.TEST fido.lower SYSOP
check "tags by their prefix" - "$arlimat" --config fido --area FIDO :: FIDO.CHAT FIDO.TEST
check "tags in another case" - "$arlimat" --config fido --area fido.c :: FIDO.CHAT
check "--area before --config" - "$arlimat" --area ^F --config fido :: FIDO.CHAT FIDO.TEST
check "--area= split at the =" - "$arlimat" --config=fido --area = F :: FIDO.CHAT FIDO.TEST
check "--area= with nothing after it" - "$arlimat" --config = fido --area = :: \
  FIDO.CHAT FIDO.TEST fido.lower SYSOP
check "--area=TAG as one word" - "$arlimat" --config fido --area=S :: --area=SYSOP
check "-P leaves passthrough areas out" - "$arlimat" -p --config fido --area FIDO :: FIDO.CHAT
check "the squish.cfg that SQUISH names" SQUISH="$tmp/other" "$arlimat" --area "" :: \
  ELSEWHERE "$quoted"
check "--config in place of SQUISH" SQUISH="$tmp/other" "$arlimat" --config fido --area S :: SYSOP
check "no tags without a squish.cfg" - "$arlimat" --area "" ::
check "no tags from a folder without one" - "$arlimat" --config notes.txt/ --area "" ::

registered=$(bash --norc --noprofile -c 'source "$0"; complete -p arlimat' "$completion")
[ "$registered" = "complete -F _arlimat arlimat" ] || fail "complete -p: $registered"
exit $status
