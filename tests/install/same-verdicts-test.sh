#!/bin/sh
# A Windows build's program gives, on the data the Linux build made, the Linux program's
# report: the same kernels, alignment digits and verdicts, the same header (program file,
# version, build switches) and the same log name; its system line is the Windows line.
#   same-verdicts-test.sh LINUX_REPORT PROGRAM EMULATOR...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
linux=$1
shift
if [ ! -f "$linux" ]; then
  echo "No $linux: make it with the Linux build (cmake --build build --target" \
    "validate-all-report), as ./dev.sh windows does" >&2
  exit 1
fi
own=$(mktemp)
trap 'rm -f "$own"' EXIT
"$here/validate-all-report.sh" --os "$@" >"$own"
# The header names the program file without its folder (the Windows one ends in ".exe").
expected=$(mktemp)
trap 'rm -f "$own" "$expected"' EXIT
sed '1s/^header Running "trelvik"/header Running "trelvik.exe"/' "$linux" >"$expected"
if ! grep -v '^os ' "$own" | diff -u "$expected" -; then
  echo "The report differs from the Linux program's (- Linux, + this build)" >&2
  exit 1
fi
# The Windows line: a name from the table or nothing, then " (NT." and the version.
if ! grep -q '^os OS: "[^"]* (NT\.[0-9]*\.[0-9]*\.[0-9]*) ' "$own"; then
  echo "The system line is not the Windows line:" >&2
  grep '^os ' "$own" >&2
  exit 1
fi
echo "$(grep -c "	" "$own") report lines as on Linux; $(sed -n 's/^os //p' "$own")"
