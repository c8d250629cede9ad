#!/usr/bin/env bash
# A split with recovery parts holds every part open at once: under the usual
# soft limit of open files, lower than the set's parts, it still succeeds,
# and a merge after a lost part rebuilds the file.
#   many_open_files_test.sh QIHE_SPLIT
set -euo pipefail
split=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 700 /dev/urandom >"$work/a.bin"
ulimit -Sn 256
"$split" --out "$work/parts" split --recovery 1 --count 600 "$work/a.bin" >/dev/null
rm "$work/parts/a/a_part300.bin"
mkdir "$work/joined"
"$split" --out "$work/joined" merge "$work/parts/a/a_part1.bin" >/dev/null
cmp "$work/a.bin" "$work/joined/a.bin"
echo "600 parts with recovery parts under a soft limit of 256 open files: split and rebuilt"
