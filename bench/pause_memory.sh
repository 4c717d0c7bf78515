#!/usr/bin/env bash
# What a node left running holds while it waits for its next round, after one
# big day. ledger-sim serves one day of about BYTES (default 64,000,000) bytes;
# node A starts from an empty folder, witnesses the day and waits; node B
# starts with A's state file and nothing else, so it only lists and waits.
# Each node's resident memory (VmRSS) is read once it has been idle for two
# seconds in its pause. Prints both and their ratio:
#   PAUSE after a BYTES-byte day: A N MB, B N MB, A / B = R
# Usage: bash bench/pause_memory.sh BUILD_DIR [BYTES] [FORMAT (canonical|pretty)]
#   BUILD_DIR: a Release build (witness and tools/ledger-sim)
set -euo pipefail

build=$(cd "${1:?usage: bash bench/pause_memory.sh BUILD_DIR [BYTES] [FORMAT]}" && pwd)
bytes=${2:-64000000} format=${3:-canonical}
for exe in witness tools/ledger-sim; do
  [ -x "$build/$exe" ] || { echo "missing $build/$exe" >&2; exit 2; }
done

work=$(mktemp -d /tmp/witness-pause.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/ledger-sim" --days 1 --day-bytes "$bytes" --format "$format" \
  --port-file "$work/port" >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "ledger-sim did not start" >&2; cat "$work/sim.log" >&2; exit 1; }
export VARNEL_API="http://127.0.0.1:$(cat "$work/port")" WITNESS_NAME=pause-bench

# cpu PID: the process's user and system clock ticks so far.
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# waiting DIR: starts the node in DIR, waits until it has printed its next
# round's time and used no processor for two seconds, and prints its VmRSS in kB.
waiting() {
  local dir=$1
  cp "$build/witness" "$dir/witness"
  (cd "$dir" && exec ./witness </dev/null >out.txt 2>&1) &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 1200); do grep -q '下一轮' "$dir/out.txt" 2>/dev/null && break; sleep 0.1; done
  grep -q '下一轮' "$dir/out.txt" || { echo "the node in $dir did not reach its pause" >&2; tail -5 "$dir/out.txt" >&2; exit 1; }
  local before now
  before=$(cpu "$pid")
  for _ in $(seq 120); do
    sleep 2
    now=$(cpu "$pid")
    [ "$now" = "$before" ] && break
    before=$now
  done
  awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

mkdir -p "$work/a" "$work/b"
a=$(waiting "$work/a")
grep -q '✓' "$work/a/out.txt" || { echo "node A did not verify the day:" >&2; tail -5 "$work/a/out.txt" >&2; exit 1; }
cp "$work/a/witness-state.json" "$work/b/"
b=$(waiting "$work/b")
awk -v a="$a" -v b="$b" -v n="$bytes" 'BEGIN {
  printf "PAUSE after a %d-byte day: A %.1f MB, B %.1f MB, A / B = %.2f\n", n, a / 1000, b / 1000, a / b }'
