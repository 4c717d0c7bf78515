#!/usr/bin/env bash
# Prints every benchmark figure of the node, each measured side by side with its
# floor in the same run, as medians of several runs:
#   1. digest path: reading a day + canonical text + SHA-256 against SHA-256 alone
#   2. cold cycle: --once over fresh days against one curl process fetching the same URLs
#   3. warm cycle: --once with every day already witnessed against curl fetching the listing
#   4. big day: --once over one 64 MB day against curl fetching it + sha256sum of its
#      canonical text
# Usage: bash bench/run.sh BUILD_DIR [quick]
#   BUILD_DIR: a Release build configured with -DWITNESS_BUILD_BENCH=ON
#   quick: smaller inputs and 3 runs each, for a smoke test (about a minute)
set -euo pipefail

build=$(cd "${1:?usage: bash bench/run.sh BUILD_DIR [quick]}" && pwd)
mode=${2:-full}
for exe in witness tools/ledger-sim bench/bench_digest bench/bench_tool; do
  [ -x "$build/$exe" ] || { echo "missing $build/$exe (configure with -DWITNESS_BUILD_BENCH=ON)" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is needed (apt-get install curl)" >&2; exit 2; }

if [ "$mode" = quick ]; then
  runs=3 digest_mb=16 cold_days=2000 warm_days=20000 big_bytes=16000000
else
  runs=5 digest_mb=64 cold_days=10000 warm_days=100000 big_bytes=64000000
fi
day_bytes=2000

tool=$build/bench/bench_tool
sim=$build/tools/ledger-sim
work=$(mktemp -d /tmp/witness-bench.XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The node runs from its own folder, since its state file and log sit next to it.
mkdir -p "$work/node"
cp "$build/witness" "$work/node/witness"
node=$work/node/witness
state=$work/node/witness-state.json

# median FILE COLUMN: the median of a column of a `bench_tool run` file.
median() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# cpuShare FILE: the median of (user + sys) / wall.
cpuShare() { awk '{print ($2 + $3) / $1}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "meets" : "MISSES"}'; }
# checkStatus FILE: every run exited 0.
checkStatus() { awk '$5 != 0 {bad = 1} END {exit bad}' "$1" || { echo "a run failed: $1" >&2; cat "$1" >&2; exit 1; }; }

# serve DIR: starts ledger-sim on a saved ledger and sets base.
serve() {
  rm -f "$work/port"
  "$sim" --load "$1" --port-file "$work/port" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || { echo "ledger-sim did not start" >&2; cat "$work/sim.log" >&2; exit 1; }
  base="http://127.0.0.1:$(cat "$work/port")"
  export VARNEL_API=$base
}
stopServing() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""; }

echo "witness benchmarks ($mode): $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
grep -qw sha_ni /proc/cpuinfo && echo "SHA extensions: yes" || echo "SHA extensions: no"
echo "medians of $runs runs; wall = elapsed time, cpu = user + system time of the process (wait4)"

# ---------------------------------------------------------------------------
echo
echo "== 1. digest path (processor time, one process) =="
"$build/bench/bench_digest" "$digest_mb"

# ---------------------------------------------------------------------------
echo
echo "== 2. cold cycle: $cold_days fresh days of about $day_bytes bytes =="
"$sim" --days "$cold_days" --day-bytes "$day_bytes" --save "$work/cold" --no-serve
serve "$work/cold"
"$tool" urls "$base" "$work/cold/anchors.json" "$work/cold.curl" days
for _ in $(seq "$runs"); do
  "$tool" run "$work/cold-floor.txt" curl -s -K "$work/cold.curl"
  rm -f "$state" "$work/node/witness-log.txt"*
  "$tool" run "$work/cold-node.txt" "$node" --once >"$work/node.out"
done
checkStatus "$work/cold-floor.txt"
checkStatus "$work/cold-node.txt"
tail -n 2 "$work/node.out" | sed 's/^/  node said: /'
stopServing
fw=$(median "$work/cold-floor.txt" 1); nw=$(median "$work/cold-node.txt" 1)
share=$(cpuShare "$work/cold-node.txt"); r=$(ratio "$nw" "$fw")
printf '  floor: one curl process, %s URLs over one connection: %.3f s wall\n' "$(grep -c '^url' "$work/cold.curl")" "$fw"
printf '  node --once: %.3f s wall, cpu %.0f%% of wall, peak %s MB\n' "$nw" "$(awk -v s="$share" 'BEGIN {print s * 100}')" "$(awk -v k="$(median "$work/cold-node.txt" 4)" 'BEGIN {printf "%.1f", k / 1024}')"
echo "  node/floor wall ratio: $r (target <= 1.3: $(verdict "$r" 1.3)); cpu share $(awk -v s="$share" 'BEGIN {printf "%.2f", s}') (target <= 0.25: $(verdict "$share" 0.25))"

# ---------------------------------------------------------------------------
echo
echo "== 3. warm cycle: $warm_days anchors, every day already witnessed =="
"$sim" --days "$warm_days" --rows 1 --save "$work/warm" --no-serve
"$tool" state "$work/warm/anchors.json" "$work/warm-state.json"
serve "$work/warm"
"$tool" urls "$base" "$work/warm/anchors.json" "$work/warm.curl"
for _ in $(seq "$runs"); do
  "$tool" run "$work/warm-floor.txt" curl -s -K "$work/warm.curl"
  cp "$work/warm-state.json" "$state"
  rm -f "$work/node/witness-log.txt"*
  "$tool" run "$work/warm-node.txt" "$node" --once >"$work/node.out"
done
checkStatus "$work/warm-floor.txt"
checkStatus "$work/warm-node.txt"
tail -n 2 "$work/node.out" | sed 's/^/  node said: /'
stopServing
fw=$(median "$work/warm-floor.txt" 1); nw=$(median "$work/warm-node.txt" 1)
rss=$(awk -v k="$(median "$work/warm-node.txt" 4)" 'BEGIN {printf "%.1f", k / 1024}')
r=$(ratio "$nw" "$fw")
printf '  floor: one curl process, %s listing pages: %.3f s wall\n' "$(grep -c '^url' "$work/warm.curl")" "$fw"
printf '  node --once: %.3f s wall, cpu %.3f s\n' "$nw" "$(awk '{print $2 + $3}' "$work/warm-node.txt" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
echo "  node/floor wall ratio: $r (target <= 1.3: $(verdict "$r" 1.3)); peak memory $rss MB (target <= 100: $(verdict "$rss" 100))"

# ---------------------------------------------------------------------------
big() {  # big FORMAT
  local fmt=$1 dir=$work/big-$1
  echo
  echo "== 4. big day ($fmt): one day with a payload of about $big_bytes bytes =="
  "$sim" --days 1 --day-bytes "$big_bytes" --format "$fmt" --save "$dir" --no-serve
  local dayfile
  dayfile=$(ls "$dir"/days/*.json)
  local day
  day=$(basename "$dayfile" .json)
  "$tool" canon "$dayfile" "$work/big.canon"
  serve "$dir"
  printf 'url = "%s/ledger/days/%s"\noutput = "/dev/null"\n' "$base" "$day" >"$work/big.curl"
  rm -f "$work/big-"{fetch,sha,node}.txt
  for _ in $(seq "$runs"); do
    "$tool" run "$work/big-fetch.txt" curl -s -K "$work/big.curl"
    "$tool" run "$work/big-sha.txt" sha256sum "$work/big.canon" >/dev/null
    rm -f "$state" "$work/node/witness-log.txt"*
    "$tool" run "$work/big-node.txt" "$node" --once >"$work/node.out"
  done
  checkStatus "$work/big-fetch.txt"
  checkStatus "$work/big-node.txt"
  tail -n 2 "$work/node.out" | sed 's/^/  node said: /'
  stopServing
  local body payload ff fs nw rss r mem
  body=$(stat -c %s "$dayfile"); payload=$(stat -c %s "$work/big.canon")
  ff=$(median "$work/big-fetch.txt" 1); fs=$(median "$work/big-sha.txt" 1); nw=$(median "$work/big-node.txt" 1)
  rss=$(median "$work/big-node.txt" 4)
  r=$(awk -v n="$nw" -v a="$ff" -v b="$fs" 'BEGIN {printf "%.2f", n / (a + b)}')
  mem=$(awk -v k="$rss" -v p="$body" 'BEGIN {printf "%.2f", k * 1024 / p}')
  printf '  body %.1f MB, canonical payload %.1f MB\n' "$(awk -v b="$body" 'BEGIN {print b / 1e6}')" "$(awk -v b="$payload" 'BEGIN {print b / 1e6}')"
  printf '  floor: curl fetching the day %.3f s + sha256sum of the canonical text %.3f s\n' "$ff" "$fs"
  printf '  node --once: %.3f s wall, cpu %.3f s, peak %.1f MB\n' "$nw" "$(awk '{print $2 + $3}' "$work/big-node.txt" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')"
  echo "  node/floor wall ratio: $r (target <= 2: $(verdict "$r" 2)); peak memory $mem x the body (target <= 3: $(verdict "$mem" 3))"
  rm -rf "$dir" "$work/big.canon"
}
big canonical
big pretty
