#!/usr/bin/env bash
# Completes command lines of qihe-split with its bash completion and compares
# the offered words with the expected ones.
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
source "$1"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p parts/a.b out
touch backup.zip 'two words.zip'

failures=0
# expect "WORDS" "EXPECTED": WORDS is the command line, the last word the one
# being completed ('' for a fresh word); EXPECTED the offered words, sorted,
# separated by "|".
expect() {
  local line=$1 want=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _qihe_split qihe-split "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' offered '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}

#      command line                                   offered
expect "qihe-split "                                  "merge|repair|split|verify"
expect "qihe-split s"                                 "split"
expect "qihe-split -"                                 "--|--help|--out|--version"
expect "qihe-split --out "                            "out|parts"
expect "qihe-split --out pa"                          "parts"
expect "qihe-split --out out "                        "merge|repair|split|verify"
expect "qihe-split r"                                 "repair"
expect "qihe-split --out out v"                       "verify"
expect "qihe-split split "                            "--count|--size"
expect "qihe-split split --"                          "--count|--help|--no-crc|--page|--recovery|--size|--volumes|--yes"
expect "qihe-split split --volumes "                  "--count|--size"
expect "qihe-split split --count 3 --v"               "--volumes"
expect "qihe-split split --volumes --count 3 ba"      "backup.zip"
expect "qihe-split split --count 3 --y"               "--yes"
expect "qihe-split split --count 3 --pa"              "--page"
expect "qihe-split split --no-crc --yes --size 1 ba"  "backup.zip"
expect "qihe-split split --count 3 --r"               "--recovery"
expect "qihe-split split --recovery "                 ""
expect "qihe-split split --recovery 2 "               "--count|--size"
expect "qihe-split split --recovery 2 --count 3 ba"   "backup.zip"
expect "qihe-split split --size "                     ""
expect "qihe-split split --size 10"                   "10B|10KB|10MB"
expect "qihe-split split --size 1.5K"                 "1.5KB"
expect "qihe-split split --size 300M"                 "300MB"
expect "qihe-split split --count 3 "                  "backup.zip|out|parts|two words.zip"
expect "qihe-split split --count 3 ba"                "backup.zip"
expect "qihe-split split --count 3 tw"                "two words.zip"
expect "qihe-split split --size 10MB backup.zip "     ""
expect "qihe-split split --count=3 b"                 "backup.zip"
expect "qihe-split merge "                            "backup.zip|out|parts|two words.zip"
expect "qihe-split merge -"                           "--|--help|--overwrite"
expect "qihe-split merge backup.zip "                 ""
expect "qihe-split --out out merge b"                 "backup.zip"
expect "qihe-split verify b"                          "backup.zip"
expect "qihe-split repair "                           "backup.zip|out|parts|two words.zip"
expect "qihe-split repair -"                          "--|--help"
expect "qihe-split repair backup.zip "                ""
expect "qihe-split merge -- -"                        ""

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases passed"
