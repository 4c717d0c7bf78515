#!/usr/bin/env bash
# CI: installs the packages built by tools/debian/package.sh with apt-get,
# checks what they put in place, and removes them again without a trace.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
deb=$(ls "$root"/dist/witness_*_"$(dpkg --print-architecture)".deb | tail -1)
board_deb=$(ls "$root"/dist/witness-board_*_"$(dpkg --print-architecture)".deb | tail -1)
export DEBIAN_FRONTEND=noninteractive

for p in witness witness-board; do
  if dpkg -s "$p" >/dev/null 2>&1; then
    echo "install-check: a $p package is already installed" >&2
    exit 1
  fi
done
echo "== install $deb $board_deb"
apt-get install -y -q "$deb" "$board_deb" >/dev/null
for f in /usr/bin/witness /usr/bin/witness-verify /usr/lib/systemd/user/witness.service \
  /usr/share/doc/witness/README.md /usr/share/doc/witness/examples/witness-once.timer; do
  [[ -e $f ]] || { echo "install-check: $f is missing" >&2; exit 1; }
done
version=$(dpkg-query -W -f '${Version}' witness)
# The version, then the SHA-256 of the very file that runs.
[[ $(/usr/bin/witness --version | head -1) == "witness go-$version" ]]
[[ $(/usr/bin/witness --version | sed -n 's/^SHA-256: //p') == "$(sha256sum /usr/bin/witness | cut -d' ' -f1)" ]]

# Run as root, the installed node keeps its files in /var/lib/witness, never
# beside the program in /usr/bin. The platform here is a closed port.
data=/var/lib/witness
made_data=yes
[[ ! -e $data ]] || made_data=no  # a root run before this check made it: left as it was
set +e
out=$(cd / && VARNEL_API=http://127.0.0.1:9 /usr/bin/witness --once)
status=$?
set -e
[[ $status == 1 ]] || { echo "install-check: witness --once gave $status: $out" >&2; exit 1; }
grep -q "日志同时写入: $data/witness-log.txt" <<<"$out" ||
  { echo "install-check: the log is not in $data: $out" >&2; exit 1; }
[[ -f $data/witness-log.txt ]] || { echo "install-check: no $data/witness-log.txt" >&2; exit 1; }
if ls /usr/bin/witness-* 2>/dev/null | grep -v -E '^/usr/bin/witness-(verify|board)$'; then
  echo "install-check: the node wrote beside the program in /usr/bin" >&2
  exit 1
fi
set +e
/usr/bin/witness-verify /nonexistent >/dev/null
status=$?
set -e
[[ $status == 2 ]] || { echo "install-check: witness-verify gave $status for no folder" >&2; exit 1; }

# The board: its program, unit and pages; it serves from a fresh database.
for f in /usr/bin/witness-board /usr/lib/systemd/system/witness-board.service \
  /usr/share/man/man1/witness-board.1.gz /usr/share/doc/witness-board/copyright; do
  [[ -e $f ]] || { echo "install-check: $f is missing" >&2; exit 1; }
done
[[ $(/usr/bin/witness-board --version) == "witness-board go-$version" ]]
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/witness-board.service
fi
scratch=$(mktemp -d)
/usr/bin/witness-board --db "sqlite:$scratch/board.sqlite" --listen 127.0.0.1:0 >"$scratch/out" &
board_pid=$!
for _ in $(seq 100); do grep -q listening "$scratch/out" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$scratch/out")
reply=$(exec 3<>"/dev/tcp/127.0.0.1/$port"; printf 'GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' >&3; cat <&3)
kill "$board_pid"
wait "$board_pid"
rm -rf "$scratch"
[[ $reply == *"No checkpoints yet."* ]] || { echo "install-check: witness-board did not serve its page" >&2; exit 1; }

echo "== remove"
removal=$(apt-get remove -y -q --purge witness 2>&1)
# The removal says where the node's files stay, and leaves them.
grep -q "/var/lib/witness/" <<<"$removal" ||
  { echo "install-check: the removal does not say where the data stays: $removal" >&2; exit 1; }
[[ -f $data/witness-log.txt ]] || { echo "install-check: the removal took $data" >&2; exit 1; }
[[ $made_data == no ]] || rm -rf "$data"
apt-get remove -y -q --purge witness-board >/dev/null
if dpkg -s witness >/dev/null 2>&1 || dpkg -s witness-board >/dev/null 2>&1; then
  echo "install-check: still installed" >&2
  exit 1
fi
for f in /usr/bin/witness /usr/bin/witness-verify /usr/lib/systemd/user/witness.service /usr/share/doc/witness \
  /usr/bin/witness-board /usr/lib/systemd/system/witness-board.service /usr/share/doc/witness-board; do
  [[ ! -e $f ]] || { echo "install-check: $f is left behind" >&2; exit 1; }
done
echo "== installed and removed cleanly"
