#!/usr/bin/env bash
# The command line of trelvik-data: make from two photographs, check good and bad files.
#   trelvik-data-cli.sh TOOL PHOTO1 PHOTO2
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" make --validate-out "$dir/v.txt" --benchmark-out "$dir/b.txt" --validate-sets 30 \
  --benchmark-sets 40 --seed 3 "$2" "$3" >/dev/null
[ "$("$tool" check "$dir/v.txt")" = "30 data sets" ] || fail "check of the validation file"
[ "$("$tool" check "$dir/b.txt")" = "40 data sets" ] || fail "check of the benchmark file"

printf 'coefficients: 1,\r\nQuantizations: 1,\r\n' >"$dir/bad.txt"
set +e
out=$("$tool" check "$dir/bad.txt" 2>&1)
rc=$?
set -e
[ $rc -eq 1 ] || fail "bad file: exit status $rc"
[ "$out" = "IDCTDataFile: bad.txt is corrupt at line: 0 coefficients: 1," ] || fail "bad file: $out"

# A file without a data set loads, but no program takes it.
for content in '' 'Coefficients: 1,\r\n'; do
  printf '%b' "$content" >"$dir/empty.txt"
  set +e
  out=$("$tool" check "$dir/empty.txt" 2>&1)
  rc=$?
  set -e
  [ $rc -eq 1 ] && [ "$out" = "the file holds no data sets" ] || fail "no data sets: $rc $out"
done

set +e
out=$("$tool" check "$dir/none.txt" 2>&1)
rc=$?
"$tool" make --validate-out "$dir/x" "$2" "$3" >/dev/null 2>&1
usage_rc=$?
set -e
[ $rc -eq 1 ] && [ "$out" = "Cannot open file \"$dir/none.txt\". No such file or directory" ] ||
  fail "missing file: $rc $out"
[ $usage_rc -eq 2 ] || fail "missing --benchmark-out: exit status $usage_rc"

# Help asked for is the usage on standard output and success, for the program and each
# command; "check --help" is no file name.
for args in "--help" "check --help" "make --help" "make --seed 2 --help"; do
  # shellcheck disable=SC2086
  out=$("$tool" $args 2>/dev/null) || fail "$args: exit status $?"
  case $out in "usage: trelvik-data make "*) ;; *) fail "$args: $out" ;; esac
done

# A FIFO without a writer is refused at once instead of blocking the check.
mkfifo "$dir/fifo"
set +e
out=$(timeout 10 "$tool" check "$dir/fifo" 2>&1)
rc=$?
set -e
[ $rc -eq 1 ] && [ "$out" = "Cannot open file \"$dir/fifo\". Not a regular file" ] ||
  fail "FIFO: $rc $out"
echo ok
