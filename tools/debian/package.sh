#!/usr/bin/env bash
# Builds dist/witness_VERSION_amd64.deb: witness and witness-verify, the
# README, man pages, a systemd user unit and a timer example; and
# dist/witness-board_VERSION_amd64.deb: the community board with its systemd
# system unit (a package of its own, so that a node's users need neither
# SQLite, libpq nor a server). Then checks both with lintian.
#
#   tools/debian/package.sh     # needs the build packages, dpkg-dev, lintian
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here="$root/tools/debian"
build=${BUILD_DIR:-$root/build-package}
dist="$root/dist"
jobs=${JOBS:-2}
version=$(sed -n 's/.*kVersion = "go-\([0-9.]*\)".*/\1/p' "$root/witness/core/ledger/heartbeat.h")
arch=$(dpkg --print-architecture)
[[ -n $version ]] || { echo "package: no version in witness/core/ledger/heartbeat.h" >&2; exit 1; }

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
cmake --build "$build" --target witness witness-verify witness-board -j "$jobs"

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

# finish NAME DESCRIPTION: the control file (with the libraries its programs
# link, as dpkg-shlibdeps finds them), the checksums and the .deb of
# $stage/NAME.
finish() {
  local name=$1 description=$2 pkg="$stage/$1"
  mkdir -p "$stage/debian"
  printf 'Source: witness\n\nPackage: %s\nArchitecture: any\n' "$name" >"$stage/debian/control"
  local programs=() depends size
  for exe in "$pkg"/usr/bin/*; do programs+=(-e "${exe#"$stage"/}"); done
  depends=$(cd "$stage" && dpkg-shlibdeps -O "${programs[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  size=$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
  {
    printf 'Package: %s\nVersion: %s\nArchitecture: %s\n' "$name" "$version" "$arch"
    printf 'Maintainer: witness maintainers <maintainers@witness.invalid>\n'
    printf 'Installed-Size: %s\nDepends: %s\nSection: net\nPriority: optional\n' "$size" "$depends"
    printf 'Homepage: https://api.varnel.example\nDescription: %s\n' "$description"
  } >"$pkg/DEBIAN/control"
  (cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
  find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  mkdir -p "$dist"
  local deb="$dist/${name}_${version}_${arch}.deb"
  rm -f "$deb"
  dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
  echo "== $deb"
  dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
  echo "== lintian $name"
  lintian --fail-on error,warning "$deb"
  echo "== lintian $name: clean"
}

# The node's package says on removal where its files stay (its postrm).
install -m 0755 "$here/postrm" "$stage/witness/DEBIAN/postrm"
finish witness "Varnel community witness node
 A console program that re-verifies the platform's public ledger every five
 minutes: it recomputes the SHA-256 hash chain over the canonical JSON form of
 each day, checks the accounting identities of every row, remembers every day
 it has witnessed, posts a heartbeat, and prints a green tick or a red alarm.
 witness-verify rechecks an evidence folder offline."

# The board: its program, its system unit, its man page and the README.
pkg="$stage/witness-board"
doc="$pkg/usr/share/doc/witness-board"
install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/lib/systemd/system" "$doc" "$pkg/usr/share/man/man1"
install -m 0755 -s "$build/witness-board" "$pkg/usr/bin/"
install -m 0644 "$here/witness-board.service" "$pkg/usr/lib/systemd/system/"
install -m 0644 "$root/README.md" "$here/copyright" "$doc/"
gzip -9n <"$here/witness-board.1" >"$pkg/usr/share/man/man1/witness-board.1.gz"
chmod 0644 "$pkg/usr/share/man/man1/witness-board.1.gz"
printf 'witness-board (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- witness maintainers <maintainers@witness.invalid>  %s\n' \
  "$version" "$version" "$date_rfc" | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
finish witness-board "community board where witness nodes swap signed checkpoints
 witness-board takes signed checkpoint notes from witness nodes, verifies each
 under the key it carries, keeps them in SQLite or PostgreSQL, and serves each
 day's chain values with their counts and the notes behind them, and a page
 for people. It relays and never judges; no client address is kept."
