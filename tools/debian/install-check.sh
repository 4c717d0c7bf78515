#!/usr/bin/env bash
# CI: installs the package built by tools/debian/package.sh with apt-get,
# checks what it put in place, and removes it again without a trace.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
deb=$(ls "$root"/dist/witness_*_"$(dpkg --print-architecture)".deb | tail -1)
export DEBIAN_FRONTEND=noninteractive

if dpkg -s witness >/dev/null 2>&1; then
  echo "install-check: a witness package is already installed" >&2
  exit 1
fi
echo "== install $deb"
apt-get install -y -q "$deb" >/dev/null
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
if ls /usr/bin/witness-* 2>/dev/null | grep -v '^/usr/bin/witness-verify$'; then
  echo "install-check: the node wrote beside the program in /usr/bin" >&2
  exit 1
fi
set +e
/usr/bin/witness-verify /nonexistent >/dev/null
status=$?
set -e
[[ $status == 2 ]] || { echo "install-check: witness-verify gave $status for no folder" >&2; exit 1; }

echo "== remove"
removal=$(apt-get remove -y -q --purge witness 2>&1)
# The removal says where the node's files stay, and leaves them.
grep -q "/var/lib/witness/" <<<"$removal" ||
  { echo "install-check: the removal does not say where the data stays: $removal" >&2; exit 1; }
[[ -f $data/witness-log.txt ]] || { echo "install-check: the removal took $data" >&2; exit 1; }
[[ $made_data == no ]] || rm -rf "$data"
if dpkg -s witness >/dev/null 2>&1; then
  echo "install-check: still installed" >&2
  exit 1
fi
for f in /usr/bin/witness /usr/bin/witness-verify /usr/lib/systemd/user/witness.service /usr/share/doc/witness; do
  [[ ! -e $f ]] || { echo "install-check: $f is left behind" >&2; exit 1; }
done
echo "== installed and removed cleanly"
