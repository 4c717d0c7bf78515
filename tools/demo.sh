#!/usr/bin/env bash
# Tries the witness node against the local demo platform (ledger-sim) and a local community board.
#   bash tools/demo.sh run   BUILD_DIR [ledger-sim options...]   a clean ledger that grows by a day each minute
#   bash tools/demo.sh drill BUILD_DIR [ledger-sim options...]   the same ledger with a middle day rewritten
#   bash tools/demo.sh drill BUILD_DIR split                     two nodes shown two histories, one board
# The node runs in the foreground from a copy in a fresh temporary directory,
# so the user's own witness-state.json is never touched; it posts its
# checkpoint to a board of its own (witness-board on SQLite in that directory).
# Ctrl-C stops the node, and the simulator and the board with it. Extra
# arguments go to ledger-sim. The split drill runs node A, then node B, then
# A again, one round each (--once), each trusting the other's key: the
# platform shows B another history from 2024-05-20 on, and each sees the
# other's checkpoint disagree on the board.
set -euo pipefail

mode=${1:-}
build=${2:-}
if [[ ( "$mode" != run && "$mode" != drill ) || -z "$build" ]]; then
  sed -n '2,5p' "$0" >&2
  exit 2
fi
shift 2
split=no
if [[ "$mode" == drill && "${1:-}" == split ]]; then
  split=yes
  shift
fi

sim="$build/tools/ledger-sim"
node="$build/witness"
board="$build/witness-board"
for f in "$sim" "$node" "$board"; do
  if [[ ! -x "$f" ]]; then
    echo "demo: $f not found; build first (./dev run does)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/witness-demo.XXXXXX")
log="$work/ledger-sim.log"
board_log="$work/witness-board.log"
mkdir -p "$work/node"
cp "$node" "$work/node/witness"

args=(--port 0 --days 30 --start 2024-05-01 --grow 60 --save "$work/ledger")
if [[ "$split" == yes ]]; then
  args=(--port 0 --days 30 --start 2024-05-01 --split-day 2024-05-20)
elif [[ "$mode" == drill ]]; then
  args+=(--tamper-rewrite 2024-05-16)
fi

sim_pid=""
board_pid=""
stop_all() {
  for pid in "$sim_pid" "$board_pid"; do
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  sim_pid=""
  board_pid=""
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

# wait_for LOG PID WHAT: the URL of the first "listening on http://..." in LOG.
wait_for() {
  local found=""
  for _ in $(seq 1 200); do
    found=$(sed -n 's/.*listening on \(http:[^ ,]*\).*/\1/p' "$1" 2>/dev/null | head -n 1)
    [[ -n "$found" ]] && break
    if ! kill -0 "$2" 2>/dev/null; then
      echo "demo: $3 exited:" >&2
      cat "$1" >&2
      exit 1
    fi
    sleep 0.05
  done
  if [[ -z "$found" ]]; then
    echo "demo: $3 did not start; see $1" >&2
    exit 1
  fi
  echo "$found"
}

"$sim" "${args[@]}" "$@" >"$log" 2>&1 &
sim_pid=$!
url=$(wait_for "$log" "$sim_pid" ledger-sim)

"$board" --db "sqlite:$work/witness-board.sqlite" --listen 127.0.0.1:0 >"$board_log" 2>&1 &
board_pid=$!
board_url=$(wait_for "$board_log" "$board_pid" witness-board)

if [[ "$split" == no ]]; then
  echo "模拟平台 $url 的日志(含心跳)在 $log;社区看板 $board_url(浏览器里打开可以看到它的页面)· 按 Ctrl-C 停止节点、模拟平台和看板 (simulator log: $log; board: $board_url; Ctrl-C stops all)"
  status=0
  (cd "$work/node" && VARNEL_API="$url" WITNESS_NAME=demo WITNESS_BOARDS="$board_url" ./witness) || status=$?
  exit "$status"
fi

# view main|split: the history the platform's main port serves from now on.
view() {
  local hostport=${url#http://}
  exec 3<>"/dev/tcp/${hostport%:*}/${hostport#*:}"
  printf 'POST /admin/view?name=%s HTTP/1.1\r\nHost: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' \
    "$1" "$hostport" >&3
  cat <&3 >/dev/null
  exec 3<&-
}

mv "$work/node" "$work/a"
mkdir -p "$work/b" "$work/a/witness-peers" "$work/b/witness-peers"
cp "$node" "$work/b/witness"
# Each node trusts the other's key.
(cd "$work/a" && ./witness --key) >"$work/b/witness-peers/trusted.txt"
(cd "$work/b" && ./witness --key) >"$work/a/witness-peers/trusted.txt"
once() {  # once NODE: one round of that node
  (cd "$work/$1" && VARNEL_API="$url" WITNESS_NAME="demo-$1" WITNESS_BOARDS="$board_url" ./witness --once) || true
}
echo "两个见证节点 A、B 和一个社区看板 $board_url;平台给 B 看的是从 2024-05-20 起改写过的另一段历史。"
echo "Two witness nodes, A and B, and one community board; the platform shows B another history from 2024-05-20 on."
echo
echo "=== 节点 A 核验一轮 · node A, one round"
once a
view split
echo
echo "=== 节点 B 核验一轮(平台给它看另一段历史)· node B, one round (shown the other history)"
once b
view main
sleep 1.2  # the board's day pages are up to a second old
echo
echo "=== 节点 A 再核验一轮 · node A once more"
once a
echo
echo "两个节点各自的 ✓ 都没错,黄色的分歧框说明平台给它们看了不同的历史;证据文件夹在 $work/a/witness-evidence 和 $work/b/witness-evidence。"
echo "Each node's tick holds; the yellow block says the platform showed them different histories. Evidence: $work/a/witness-evidence and $work/b/witness-evidence."
