#!/usr/bin/env bash
# A challenge on one machine, as "Running a challenge" in the README sets one up: a server on
# loopback, two judges pinned to disjoint cores, the example plug-ins submitted by a contestant
# with an untrusted token, judged, their verdicts shown; then everything stops.
#   scripts/challenge-demo.sh BIN_DIR EXAMPLES_DIR WORK_DIR
set -euo pipefail
bin=$1 examples=$2 work=$3
rm -rf "$work"
mkdir -p "$work/hidden" "$work/images"
db="$work/challenge.sqlite"
server_pid=
judge_pids=()
cleanup() {
  for p in "${judge_pids[@]}" $server_pid; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

echo "== hidden data from photographs the contestants never see (here: images the demo draws)"
"$bin/write_test_images" "$work/images"
"$bin/trelvik-data" make --validate-out "$work/hidden/IDCTValidateData.txt" \
  --benchmark-out "$work/hidden/IDCTBenchmarkData.txt" --validate-sets 2000 \
  --benchmark-sets 4000 --seed "$RANDOM" "$work/images/a.png" "$work/images/b.png"

echo "== two judges: their keys, registered with the server"
for j in judge-a judge-b; do
  key=$("$bin/trelvik-judge" key new --key="$work/$j.key")
  "$bin/trelvik-server" judge add "$j" --public-key="$key" --database="$db"
done
token=$("$bin/trelvik-server" token add contestant --database="$db")

echo "== the server"
"$bin/trelvik-server" serve --database="$db" --listen=127.0.0.1:0 >"$work/server.out" \
  2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/server.out" && break
  sleep 0.1
done
url=$(sed -n 's/^listening on //p' "$work/server.out")
[ -n "$url" ] || { cat "$work/server.err" >&2; exit 1; }
echo "listening on $url"

echo "== the contestant submits the example plug-ins"
submitted=0
for so in "$examples"/*.so; do
  TRELVIK_TOKEN=$token "$bin/trelvik-measure" submit "$so" --server="$url"
  submitted=$((submitted + 1))
done

echo "== the judges share the jobs (the demo does not wait for a quiet machine)"
cores=$(nproc)
n=0
for j in judge-a judge-b; do
  pin=()
  [ "$cores" -ge 2 ] && command -v taskset >/dev/null && pin=(taskset -c "$n")
  # This judge's share of the jobs, one trelvik-judge --once each.
  share=$(((submitted - n + 1) / 2))
  (
    for _ in $(seq "$share"); do
      "${pin[@]}" "$bin/trelvik-judge" serve --server="$url" --key="$work/$j.key" \
        --hidden-data="$work/hidden" --once --repetitions=5 --conformance-blocks=20000 \
        --max-load=1 --poll-seconds=0.5
    done
  ) >"$work/$j.out" 2>"$work/$j.err" &
  judge_pids+=($!)
  n=$((n + 1))
done
for p in "${judge_pids[@]}"; do wait "$p" || { cat "$work"/judge-*.err >&2; exit 1; }; done
judge_pids=()
cat "$work"/judge-*.out

echo "== what the contestant sees"
TRELVIK_TOKEN=$token "$bin/trelvik-measure" status --server="$url"
echo "== the pages: $url/ (Verified and Self-reported) and $url/submissions"
echo "   (the server stops now; run it again with: $bin/trelvik-server serve --database=$db --listen=${url#http://})"
