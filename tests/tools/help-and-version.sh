#!/usr/bin/env bash
# A program's --version and --help, as a packager or a newcomer tries them: --version prints
# exactly "NAME VERSION", --help some text, both at once with exit code 0 and nothing on
# standard error, without a display, and without running anything (the folder they run in is
# left as it was).
#   help-and-version.sh PROGRAM NAME "0.6.0 (0.6.0.43)" [EMULATOR...]
# With an emulator (Wine, for a Windows build's program) the program runs under it, and the
# console's line ends (CR LF) are read as line ends.
set -euo pipefail
program=$1 name=$2 version=$3
shift 3
fail() {
  echo "help-and-version: $name: $*" >&2
  exit 1
}
dir=$(mktemp -d)
trap 'rm -rf "$dir" "$dir.out"' EXIT
mkdir "$dir.out"
cd "$dir"
unset DISPLAY WAYLAND_DISPLAY
for option in --version --help; do
  set +e
  timeout 10 "$@" "$program" $option >"$dir.out/raw" 2>"$dir.out/err"
  rc=$?
  tr -d '\r' <"$dir.out/raw" >"$dir.out/out"
  set -e
  [ $rc -eq 0 ] || fail "$option: exit $rc: $(cat "$dir.out/err")"
  [ ! -s "$dir.out/err" ] || fail "$option wrote to standard error: $(cat "$dir.out/err")"
  [ -s "$dir.out/out" ] || fail "$option printed nothing"
  if [ $option = --version ]; then
    [ "$(cat "$dir.out/out")" = "$name $version" ] || fail "--version: $(cat "$dir.out/out")"
  else
    # A description of the program, not the output of a run.
    grep -q -- "$name" "$dir.out/out" || fail "--help does not name the program: $(head -3 "$dir.out/out")"
  fi
  [ -z "$(ls -A)" ] || fail "$option left files behind: $(ls -A)"
done
