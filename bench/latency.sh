#!/usr/bin/env bash
# The cold cycle against a platform far away: ledger-sim delays every response
# by LATENCY ms, and `witness --once` runs with no state over DAYS days. Prints
# the wall time of each run, the best one, and its ratio to the time the
# requests' latency alone takes, the listing page by page and the days four at
# a time: listing pages x LATENCY + DAYS x LATENCY / 4 (1.0 or less means the
# days are fetched while the listing still arrives). Then curl fetching the
# days alone from the same server, four at a time: the server's own floor.
# Usage: bash bench/latency.sh BUILD_DIR [DAYS (2000)] [LATENCY_MS (20)] [RUNS (3)]
#   BUILD_DIR: a Release build (witness and tools/ledger-sim)
set -euo pipefail

build=$(cd "${1:?usage: bash bench/latency.sh BUILD_DIR [DAYS] [LATENCY_MS] [RUNS]}" && pwd)
days=${2:-2000} latency=${3:-20} runs=${4:-3}
for exe in witness tools/ledger-sim; do
  [ -x "$build/$exe" ] || { echo "missing $build/$exe" >&2; exit 2; }
done
page_size=400  # anchors per listing page

work=$(mktemp -d /tmp/witness-latency.XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The node runs from its own folder, since its state file and log sit next to it.
mkdir -p "$work/node"
cp "$build/witness" "$work/node/witness"

"$build/tools/ledger-sim" --days "$days" --day-bytes 2000 --latency "$latency" \
  --port-file "$work/port" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "ledger-sim did not start" >&2; cat "$work/sim.log" >&2; exit 1; }
export VARNEL_API="http://127.0.0.1:$(cat "$work/port")"

# Pages: every full page is followed by one more, so days / 400 + 1.
pages=$((days / page_size + 1))
bound=$(awk -v p="$pages" -v d="$days" -v l="$latency" 'BEGIN {printf "%.0f", p * l + d * l / 4}')
best=""
for i in $(seq "$runs"); do
  rm -f "$work/node/witness-state.json" "$work/node/witness-log.txt"*
  start=$(date +%s%N)
  "$work/node/witness" --once >"$work/out.txt" 2>&1 || { echo "the node failed:" >&2; tail -5 "$work/out.txt" >&2; exit 1; }
  ms=$((($(date +%s%N) - start) / 1000000))
  echo "run $i: ${ms} ms"
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
ratio=$(awk -v b="$best" -v l="$bound" 'BEGIN {printf "%.3f", b / l}')
echo "LATENCY cold cycle, $days days, $pages listing pages, ${latency} ms latency: best ${best} ms, latency alone ${bound} ms, ratio ${ratio}"

# The same server's own floor: curl fetching the days alone (no listing, no
# heartbeat), four at a time over kept-alive connections, as many runs. The
# server's time past its delay (its sleep's overshoot, making the body) is in
# both figures, not in the latency alone.
if command -v curl >/dev/null; then
  python3 - "$VARNEL_API" >"$work/days.cfg" <<'PY'
import json, sys, urllib.parse, urllib.request
base, after, days = sys.argv[1], "", []
while True:
    page = json.load(urllib.request.urlopen(base + "/ledger/anchors?after=" + urllib.parse.quote(after)))
    if not page:
        break
    days += [a["day"] for a in page]
    after = page[-1]["day"]
for d in days:
    print('url = "%s/ledger/days/%s"\noutput = "/dev/null"' % (base, urllib.parse.quote(d)))
PY
  floor=""
  for i in $(seq "$runs"); do
    start=$(date +%s%N)
    curl -s --parallel --parallel-max 4 --no-progress-meter -K "$work/days.cfg"
    ms=$((($(date +%s%N) - start) / 1000000))
    if [ -z "$floor" ] || [ "$ms" -lt "$floor" ]; then floor=$ms; fi
  done
  echo "LATENCY curl, the $days days alone, 4 at a time: best ${floor} ms, ratio $(awk -v b="$floor" -v l="$bound" 'BEGIN {printf "%.3f", b / l}'); node / curl $(awk -v b="$best" -v c="$floor" 'BEGIN {printf "%.3f", b / c}')"
fi
