#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its committed seed corpus.
#   fuzz/run.sh BUILDDIR SECS
# New inputs go to a scratch corpus, never into the committed one. Exit status non-zero when
# a target finds a crash, a hang, a leak or a sanitizer report.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILDDIR SECS" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
secs=$2
status=0
for seeds in "$here"/corpus/*/; do
  name=$(basename "$seeds")
  target=$build/bin/${name}_fuzz
  if [ ! -x "$target" ]; then
    echo "$target is missing" >&2
    exit 1
  fi
  work=$build/fuzz-corpus/$name
  artefacts=$build/fuzz-artefacts/$name/
  mkdir -p "$work" "$artefacts"
  log=$build/fuzz-$name.log
  echo "Fuzzing $name for $secs s (log: $log)"
  # The run's progress lines go to the log; the final statistics, or the report of a
  # finding, are printed.
  if "$target" -max_total_time="$secs" -rss_limit_mb=1024 -timeout=10 -max_len=4096 \
    -artifact_prefix="$artefacts" -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1; then
    grep -E '^(Done|stat::)' "$log" || true
  else
    status=$?
    tail -n 80 "$log"
  fi
done
exit $status
