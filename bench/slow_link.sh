#!/usr/bin/env bash
# The cold cycle through a slow link: ledger-sim sends the bodies of its
# ledger endpoints at BYTES_PER_S in all (one rate shared by every
# connection), and `witness --once` runs with no state over DAYS days of about
# DAY_BYTES each. Prints the wall time of each run, the best one, and the
# link's floor, the time the bodies' bytes take at that rate:
#   SLOW LINK N days of B bytes at R B/s: best T s, floor F s, ratio T / F (all verified | ...)
# Usage: bash bench/slow_link.sh BUILD_DIR [DAYS (6)] [DAY_BYTES (16777216)] [BYTES_PER_S (2097152)] [RUNS (1)]
#   BUILD_DIR: a Release build (witness and tools/ledger-sim)
set -euo pipefail

build=$(cd "${1:?usage: bash bench/slow_link.sh BUILD_DIR [DAYS] [DAY_BYTES] [BYTES_PER_S] [RUNS]}" && pwd)
days=${2:-6} day_bytes=${3:-16777216} rate=${4:-2097152} runs=${5:-1}
for exe in witness tools/ledger-sim; do
  [ -x "$build/$exe" ] || { echo "missing $build/$exe" >&2; exit 2; }
done

work=$(mktemp -d /tmp/witness-slow-link.XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The ledger is saved first, so the bytes the link carries are known exactly.
"$build/tools/ledger-sim" --days "$days" --day-bytes "$day_bytes" --save "$work/ledger" --no-serve \
  >"$work/gen.log" 2>&1 || { cat "$work/gen.log" >&2; exit 1; }
body_bytes=$(cat "$work/ledger"/days/*.json | wc -c)

mkdir -p "$work/node"
cp "$build/witness" "$work/node/witness"
"$build/tools/ledger-sim" --load "$work/ledger" --bandwidth "$rate" \
  --port-file "$work/port" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "ledger-sim did not start" >&2; cat "$work/sim.log" >&2; exit 1; }
export VARNEL_API="http://127.0.0.1:$(cat "$work/port")"

floor=$(awk -v b="$body_bytes" -v r="$rate" 'BEGIN { printf "%.2f", b / r }')
best="" verdict="all verified"
for i in $(seq "$runs"); do
  rm -rf "$work/node"/witness-state.json "$work/node"/witness-log.txt* "$work/node"/witness-archive
  start=$(date +%s%N)
  rc=0
  "$work/node/witness" --once >"$work/out.txt" 2>&1 || rc=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  ok=$(grep -c "✓ 哈希一致" "$work/out.txt" || true)
  echo "run $i: ${ms} ms, exit $rc, $ok of $days days verified"
  [ "$rc" = 0 ] && [ "$ok" = "$days" ] || verdict="NOT ALL VERIFIED"
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
awk -v t="$best" -v f="$floor" -v n="$days" -v b="$day_bytes" -v r="$rate" -v v="$verdict" 'BEGIN {
  printf "SLOW LINK %d days of %d bytes at %d B/s: best %.2f s, floor %.2f s, ratio %.2f (%s)\n",
         n, b, r, t / 1000, f, t / 1000 / f, v }'
