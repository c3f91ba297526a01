#!/usr/bin/env bash
# Starts Trelvik from its build directory, always in BINDIR/../run, where its run logs collect.
#   scripts/run.sh BINDIR [ARGS]
# With a display, or with ARGS (e.g. /B): runs the program with ARGS there. Without a display
# (no DISPLAY, no WAYLAND_DISPLAY) and without ARGS: runs Validate All and then Benchmark All in
# batch mode and prints the block each appended to its log.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BINDIR [ARGS]" >&2
  exit 2
fi
bindir=$(cd "$1" && pwd)
shift
program=$bindir/trelvik
if [ ! -x "$program" ]; then
  echo "$program is missing: build it first (./dev.sh run does)." >&2
  exit 1
fi
rundir=$(dirname "$bindir")/run
mkdir -p "$rundir"
cd "$rundir"
echo "Run logs go to $rundir" >&2

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ $# -gt 0 ]; then
  exec "$program" "$@"
fi

echo "No display: Validate All, then Benchmark All (this takes a while), in batch mode" >&2
# Each batch run prints the block it appended to its log.
"$program" /V
"$program" /B
