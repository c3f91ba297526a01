#!/bin/bash
# The batch runs on this machine, Linux against both Windows builds under Wine, interleaved round
# by round so that the machine's load falls on all alike: the wall time of "/V" and "/B" (median
# and fastest of the rounds) and, for /B, the reference's score and the best score (medians).
#   bench/windows-batch-runs.sh [ROUNDS]    from the source folder, after ./dev.sh windows
# Each run starts in an empty folder of its own; Wine's server is kept running per prefix (as
# ./dev.sh windows does), so a run pays for starting the program, not for starting Wine.
set -eu
rounds=${1:-5}
root=$(pwd)
programs=("linux:$root/build/bin/trelvik")
for arch in win32 win64; do
  if [ -f "$root/build-$arch/bin/trelvik.exe" ]; then
    programs+=("$arch:$root/build-$arch/bin/trelvik.exe")
  fi
done
work=$(mktemp -d)
started=()
cleanup() {
  for p in "${started[@]}"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for entry in "${programs[@]}"; do
  name=${entry%%:*}
  if [ "$name" != linux ]; then
    export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    # One already running (./dev.sh windows's, say) is used and left running.
    if WINEPREFIX="$root/build-$name/wine" wineserver -p 2>/dev/null; then
      started+=("$root/build-$name/wine")
    fi
  fi
done

run() {  # name program switch round -> appends "seconds ref best" to $work/NAME-LETTER
  local name=$1 program=$2 switch=$3 dir="$work/run-$1-${3#/}-$4"
  mkdir "$dir"
  local start end
  start=$(date +%s.%N)
  if [ "$name" = linux ]; then
    (cd "$dir" && "$program" "$switch" >out.txt 2>err.txt)
  else
    (cd "$dir" && WINEPREFIX="$root/build-$name/wine" wine "$program" "$switch" >out.txt 2>err.txt)
  fi
  end=$(date +%s.%N)
  local ref best
  ref=$(tr -d '\r' <"$dir/out.txt" | awk -F'\t' '$1 == "InverseDCT_Ref_Pas_1_a" {print $3}')
  best=$(tr -d '\r' <"$dir/out.txt" | awk -F'\t' 'NF == 3 && $3 ~ /^[0-9]+$/ {print $3}' |
    sort -n | head -1)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') ${ref:--} ${best:--}" >>"$work/$name-${switch#/}"
}

for round in $(seq "$rounds"); do
  for switch in /V /B; do
    for entry in "${programs[@]}"; do run "${entry%%:*}" "${entry#*:}" "$switch" "$round"; done
  done
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
printf '%-6s %-3s %9s %9s %10s %10s\n' build run "median s" "fastest s" "ref score" "best score"
for switch in /V /B; do
  for entry in "${programs[@]}"; do
    f="$work/${entry%%:*}-${switch#/}"
    m=$(cut -d' ' -f1 "$f" | median)
    lo=$(cut -d' ' -f1 "$f" | sort -n | head -1)
    if [ "$switch" = /B ]; then
      ref=$(cut -d' ' -f2 "$f" | median)
      best=$(cut -d' ' -f3 "$f" | median)
    else
      ref=- best=-
    fi
    printf '%-6s %-3s %9.2f %9.2f %10s %10s\n' "${entry%%:*}" "$switch" "$m" "$lo" "$ref" "$best"
  done
done
echo "($rounds rounds, interleaved; $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg))"
