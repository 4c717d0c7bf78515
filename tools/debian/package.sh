#!/usr/bin/env bash
# Builds dist/witness_VERSION_amd64.deb: witness and witness-verify, the
# README, man pages, a systemd user unit and a timer example, then checks it
# with lintian.
#
#   tools/debian/package.sh     # needs the build packages, dpkg-dev, lintian
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here="$root/tools/debian"
build=${BUILD_DIR:-$root/build-package}
dist="$root/dist"
jobs=${JOBS:-2}
version=$(sed -n 's/.*kVersion = "go-\([0-9.]*\)".*/\1/p' "$root/witness/core/heartbeat.h")
arch=$(dpkg --print-architecture)
[[ -n $version ]] || { echo "package: no version in witness/core/heartbeat.h" >&2; exit 1; }

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

echo "== build: $build"
# The programs use the system's shared C++ runtime, which Debian keeps up to
# date, rather than a copy of it linked in.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DWITNESS_BUILD_TESTS=OFF -DWITNESS_BUILD_TOOLS=OFF -DWITNESS_WERROR=ON \
  -DWITNESS_STATIC_RUNTIME=OFF >/dev/null
cmake --build "$build" --target witness witness-verify -j "$jobs"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/witness"
doc="$pkg/usr/share/doc/witness"
install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/lib/systemd/user" "$doc/examples" \
  "$pkg/usr/share/man/man1"
install -m 0755 -s "$build/witness" "$build/witness-verify" "$pkg/usr/bin/"
install -m 0644 "$here/witness.service" "$pkg/usr/lib/systemd/user/"
install -m 0644 "$here/witness-once.service" "$here/witness-once.timer" \
  "$root/tools/witness-settings.txt" "$doc/examples/"
install -m 0644 "$root/README.md" "$here/copyright" "$doc/"
for page in witness.1 witness-verify.1; do
  gzip -9n <"$here/$page" >"$pkg/usr/share/man/man1/$page.gz"
done
chmod 0644 "$pkg"/usr/share/man/man1/*.gz
date_rfc=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
printf 'witness (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- witness maintainers <maintainers@witness.invalid>  %s\n' \
  "$version" "$version" "$date_rfc" | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The libraries the two programs link, as dpkg-shlibdeps finds them.
mkdir -p "$stage/debian"
printf 'Source: witness\n\nPackage: witness\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O -e witness/usr/bin/witness -e witness/usr/bin/witness-verify 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: witness
Version: $version
Architecture: $arch
Maintainer: witness maintainers <maintainers@witness.invalid>
Installed-Size: $size
Depends: $depends
Section: net
Priority: optional
Homepage: https://api.varnel.example
Description: Varnel community witness node
 A console program that re-verifies the platform's public ledger every five
 minutes: it recomputes the SHA-256 hash chain over the canonical JSON form of
 each day, checks the accounting identities of every row, remembers every day
 it has witnessed, posts a heartbeat, and prints a green tick or a red alarm.
 witness-verify rechecks an evidence folder offline.
CONTROL
install -m 0755 "$here/postrm" "$pkg/DEBIAN/postrm"
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$dist"
deb="$dist/witness_${version}_${arch}.deb"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

echo "== lintian"
lintian --fail-on error,warning "$deb"
echo "== lintian: clean"
