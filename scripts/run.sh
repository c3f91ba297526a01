#!/usr/bin/env bash
# Starts Trelvik from its build directory.
#   scripts/run.sh BINDIR [ARGS]
# With a display: starts the window (with ARGS, e.g. /B) in BINDIR/../run, where the run logs
# collect. Without a display (no DISPLAY, no WAYLAND_DISPLAY) and without ARGS: runs Validate All
# and then Benchmark All in batch mode in a fresh scratch directory and prints both logs; with
# ARGS it runs those in the current directory.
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

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  rundir=$(dirname "$bindir")/run
  mkdir -p "$rundir"
  cd "$rundir"
  echo "Run logs go to $rundir" >&2
  exec "$program" "$@"
fi

if [ $# -gt 0 ]; then
  exec "$program" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/trelvik-run.XXXXXX")
cd "$scratch"
echo "No display: batch runs in $scratch" >&2
echo "Validate All ..." >&2
"$program" /C /V >/dev/null
echo "Benchmark All (this takes a while) ..." >&2
"$program" /B >/dev/null
shopt -s nullglob
logs=(IDCT_*_Validation_*.txt IDCT_*_Benchmark_*.txt)
if [ ${#logs[@]} -ne 2 ]; then
  echo "Expected a validation and a benchmark log in $scratch, found: ${logs[*]:-none}" >&2
  exit 1
fi
for log in "${logs[@]}"; do
  echo "==> $scratch/$log <=="
  tr -d '\r' <"$log"
done
