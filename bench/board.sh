#!/usr/bin/env bash
# The board under the load of many nodes: witness-board on SQLite, then on a
# throwaway PostgreSQL server (fsync on, as a real one runs), each driven by
# witness-board-load on loopback; prints each LOAD line and the disk the
# notes took, per million notes.
# Usage: bash bench/board.sh BUILD_DIR [NODES] [SECONDS]   (default 1000000 nodes, 60 s)
set -euo pipefail

build=$(cd "${1:?usage: bash bench/board.sh BUILD_DIR [NODES] [SECONDS]}" && pwd)
nodes=${2:-1000000}
seconds=${3:-60}
for exe in witness-board witness-board-load; do
  [ -x "$build/$exe" ] || { echo "missing $build/$exe (configure with -DWITNESS_BUILD_BENCH=ON)" >&2; exit 2; }
done
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pgbin/postgres" ] || { echo "PostgreSQL is needed (apt-get install postgresql)" >&2; exit 2; }

work=$(mktemp -d /tmp/witness-board-bench.XXXXXX)
chmod 755 "$work"
board_pid="" pg_pid=""
cleanup() {
  [ -n "$board_pid" ] && { kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; }
  [ -n "$pg_pid" ] && { kill -QUIT "$pg_pid" 2>/dev/null || true; wait "$pg_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# As root, PostgreSQL runs as nobody (it refuses root).
as_pg() { if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# run_board NAME DB: starts a board on DB, loads it, stops it.
run_board() {
  local name=$1 db=$2 port
  port=$(free_port)
  "$build/witness-board" --db "$db" --listen "127.0.0.1:$port" --new-keys-per-address 0 >"$work/$name.log" 2>&1 &
  board_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/$name.log" && break; sleep 0.1; done
  echo "== $name: $nodes nodes for $seconds s"
  "$build/witness-board-load" --board "http://127.0.0.1:$port" --nodes "$nodes" --seconds "$seconds" | tee "$work/$name.load"
  kill "$board_pid"
  wait "$board_pid" || true
  board_pid=""
}

# per_million BYTES NOTES
per_million() { awk -v b="$1" -v n="$2" 'BEGIN {printf "%.0f MB", b / n * 1e6 / 1e6}'; }
notes_of() { awk '/^posts:/ {for (i = 2; i <= NF; i++) if ($i ~ /^200=/) {sub("200=", "", $i); print $i}}' "$1"; }

mkdir "$work/sqlite"
run_board sqlite "sqlite:$work/sqlite/board.sqlite"
bytes=$(du -sb "$work/sqlite" | cut -f1)
echo "sqlite: disk per million notes: $(per_million "$bytes" "$(notes_of "$work/sqlite.load")")"

mkdir "$work/pg"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/pg"
as_pg "$pgbin/initdb" -D "$work/pg/data" -U board --auth=trust -E UTF8 --locale=C >/dev/null
pg_port=$(free_port)
# Started without a shell function between, so that $! is the server itself:
# a function's subshell would ignore the SIGQUIT that stops it.
pg=("$pgbin/postgres" -D "$work/pg/data" -k "$work/pg" -p "$pg_port" -c listen_addresses=127.0.0.1
  -c max_connections=200)
[ "$(id -u)" -eq 0 ] && pg=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${pg[@]}")
"${pg[@]}" >"$work/pg/log" 2>&1 &
pg_pid=$!
for _ in $(seq 100); do "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" && break; sleep 0.1; done
run_board postgresql "postgresql://board@127.0.0.1:$pg_port/postgres"
bytes=$("$pgbin/psql" -Atq -h 127.0.0.1 -p "$pg_port" -U board -d postgres -c "SELECT pg_database_size('postgres')")
echo "postgresql: disk per million notes: $(per_million "$bytes" "$(notes_of "$work/postgresql.load")") (the database, WAL aside)"
