#!/bin/sh
# What a run of "PROGRAM /V" shows that must be the same on every platform, on standard output:
# the header's first line without its date ("header ..."), the log's file name ("log ..."), then
# the report lines (kernel, alignment digit, verdict). Runs in an empty folder of its own.
#   validate-all-report.sh PROGRAM [EMULATOR...]
# With an emulator (env WINEPREFIX=... wine) the program runs under it. Exits 1 when the run
# does not end with code 0 or writes no log.
set -eu
os=false
if [ "$1" = --os ]; then
  os=true
  shift
fi
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
set +e
"$@" "$program" /V >block.txt 2>stderr.txt
code=$?
set -e
if [ "$code" -ne 0 ]; then
  echo "$program /V ended with code $code:" >&2
  cat stderr.txt block.txt >&2
  exit 1
fi
log=$(ls IDCT_*_Validation_*.txt 2>/dev/null || true)
if [ -z "$log" ]; then
  echo "$program /V wrote no validation log" >&2
  exit 1
fi
tr -d '\r' <block.txt >block.lf
sed -n '1s/^\[[^]]*\] /header /p' block.lf
echo "log $log"
# The report: after the two header lines, up to the empty line that ends the block.
sed -n '3,${/^$/q;p;}' block.lf
if $os; then sed -n '2s/^/os /p' block.lf; fi
