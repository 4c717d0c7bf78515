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
[[ $(/usr/bin/witness --version) == "witness go-$version" ]]
set +e
/usr/bin/witness-verify /nonexistent >/dev/null
status=$?
set -e
[[ $status == 2 ]] || { echo "install-check: witness-verify gave $status for no folder" >&2; exit 1; }

echo "== remove"
apt-get remove -y -q --purge witness >/dev/null
if dpkg -s witness >/dev/null 2>&1; then
  echo "install-check: still installed" >&2
  exit 1
fi
for f in /usr/bin/witness /usr/bin/witness-verify /usr/lib/systemd/user/witness.service /usr/share/doc/witness; do
  [[ ! -e $f ]] || { echo "install-check: $f is left behind" >&2; exit 1; }
done
echo "== installed and removed cleanly"
