#!/bin/sh
# The Windows console program and tools where they differ from Linux, run as a user runs them
# from a command prompt: trelvik.exe without /B or /V names the window program and ends with
# 2 (so does a refused argument under --strict), --kernels chooses with the Windows build's own
# wildcards, and trelvik-measure.exe refuses the commands that speak to a server with 2.
#   windows-console-test.sh BIN_DIR EMULATOR...
set -eu
bin=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}
# run NAME ARGS...: the program's exit code in $code, its output in $work/out and $work/err.
run() {
  program=$1
  shift
  set +e
  (cd "$work/cwd" && "$@" >"$work/out.raw" 2>"$work/err.raw")
  code=$?
  set -e
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
}
mkdir "$work/cwd"
emulator="$*"

for args in "" "/C" "notaswitch"; do
  # shellcheck disable=SC2086
  run trelvik $emulator "$bin/trelvik.exe" $args
  [ "$code" = 2 ] || fail "trelvik.exe $args: exit $code, not 2"
  grep -q 'the window is trelvikw.exe' "$work/err" || fail "trelvik.exe $args said: $(cat "$work/err")"
  [ -z "$(ls -A "$work/cwd")" ] || fail "trelvik.exe $args left $(ls -A "$work/cwd")"
done

# shellcheck disable=SC2086
run trelvik $emulator "$bin/trelvik.exe" --strict /X /V
[ "$code" = 2 ] || fail "trelvik.exe --strict /X /V: exit $code, not 2"
grep -q 'Unknown argument "/X"' "$work/err" || fail "trelvik.exe --strict /X /V said: $(cat "$work/err")"
[ -z "$(ls -A "$work/cwd")" ] || fail "trelvik.exe --strict /X /V ran: $(ls -A "$work/cwd")"

# shellcheck disable=SC2086
run trelvik $emulator "$bin/trelvik.exe" "--kernels=*_Ref_*,*_KW_Pas_[0-9]_?" /V
[ "$code" = 0 ] || fail "trelvik.exe --kernels=... /V: exit $code: $(cat "$work/err")"
kernels=$(awk -F'\t' 'NF == 3 {print $1}' "$work/out" | tr '\n' ' ')
[ "$kernels" = "InverseDCT_KW_Pas_1_a InverseDCT_Ref_Pas_1_a " ] ||
  fail "trelvik.exe --kernels=... /V ran: $kernels"
rm -rf "$work/cwd" && mkdir "$work/cwd"

# shellcheck disable=SC2086
run trelvik $emulator "$bin/trelvik.exe" --kernels=nothing /V
[ "$code" = 1 ] || fail "trelvik.exe --kernels=nothing /V: exit $code, not 1"
grep -q 'No kernel matches --kernels=nothing' "$work/err" || fail "it said: $(cat "$work/err")"
rm -rf "$work/cwd" && mkdir "$work/cwd"

for command in upload submit status; do
  # shellcheck disable=SC2086
  run measure $emulator "$bin/trelvik-measure.exe" $command x.jsonl
  [ "$code" = 2 ] || fail "trelvik-measure.exe $command: exit $code, not 2"
  grep -q "$command is not part of the Windows builds" "$work/err" ||
    fail "trelvik-measure.exe $command said: $(cat "$work/err")"
done
# shellcheck disable=SC2086
run measure $emulator "$bin/trelvik-measure.exe" --help
grep -q 'upload, submit and status' "$work/out" || fail "trelvik-measure.exe --help: $(cat "$work/out")"
echo "trelvik.exe and trelvik-measure.exe as on Windows"
