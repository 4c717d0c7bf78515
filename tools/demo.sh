#!/usr/bin/env bash
# Tries the witness node against the local demo platform (ledger-sim).
#   bash tools/demo.sh run   BUILD_DIR [ledger-sim options...]   a clean ledger that grows by a day each minute
#   bash tools/demo.sh drill BUILD_DIR [ledger-sim options...]   the same ledger with a middle day rewritten
# The node runs in the foreground from a copy in a fresh temporary directory,
# so the user's own witness-state.json is never touched. Ctrl-C stops the node,
# and the simulator with it. Extra arguments go to ledger-sim.
set -euo pipefail

mode=${1:-}
build=${2:-}
if [[ ( "$mode" != run && "$mode" != drill ) || -z "$build" ]]; then
  sed -n '2,3p' "$0" >&2
  exit 2
fi
shift 2

sim="$build/tools/ledger-sim"
node="$build/witness"
for f in "$sim" "$node"; do
  if [[ ! -x "$f" ]]; then
    echo "demo: $f not found; build first (./dev run does)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/witness-demo.XXXXXX")
log="$work/ledger-sim.log"
mkdir -p "$work/node"
cp "$node" "$work/node/witness"

args=(--port 0 --days 30 --start 2024-05-01 --grow 60 --save "$work/ledger")
if [[ "$mode" == drill ]]; then
  args+=(--tamper-rewrite 2024-05-16)
fi

sim_pid=""
stop_sim() {
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
}
trap stop_sim EXIT
trap 'stop_sim; exit 130' INT
trap 'stop_sim; exit 143' TERM

"$sim" "${args[@]}" "$@" >"$log" 2>&1 &
sim_pid=$!

# Wait for the first line, "listening on http://127.0.0.1:PORT".
url=""
for _ in $(seq 1 200); do
  url=$(sed -n 's/^listening on //p' "$log" 2>/dev/null | head -n 1)
  [[ -n "$url" ]] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: ledger-sim exited:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ -z "$url" ]]; then
  echo "demo: ledger-sim did not start; see $log" >&2
  exit 1
fi

echo "模拟平台 $url 的日志(含心跳)在 $log · 按 Ctrl-C 停止节点和模拟平台 (simulator log: $log; Ctrl-C stops both)"
status=0
(cd "$work/node" && VARNEL_API="$url" WITNESS_NAME=demo ./witness) || status=$?
exit "$status"
