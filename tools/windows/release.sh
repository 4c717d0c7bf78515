#!/usr/bin/env bash
# Builds the Windows release of the node by cross-compiling with mingw-w64:
# two clean builds in different directories that must give the same bytes, a
# check that witness.exe and witness-verify.exe import only DLLs shipped with
# Windows, and dist/witness-VERSION-windows-x64.zip (witness.exe,
# witness-verify.exe, README-windows.txt, the commented witness-settings.txt
# and three .cmd files for autostart and the alarm test) with fixed time
# stamps, beside dist/SHA256SUMS, so anyone can rebuild it and compare.
#
#   tools/windows/release.sh            # needs g++-mingw-w64-x86-64, libz-mingw-w64-dev, cmake, ninja, python3
#
# SOURCE_DATE_EPOCH fixes the time stamps in the zip; it defaults to the time
# of the last commit. BUILD_A and BUILD_B name the two build directories.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here="$root/tools/windows"
build_a=${BUILD_A:-$root/build-win-release-a}
build_b=${BUILD_B:-$root/build-win-release-b}
dist="$root/dist"
jobs=${JOBS:-2}
version=$(sed -n 's/.*kVersion = "go-\([0-9.]*\)".*/\1/p' "$root/witness/core/ledger/heartbeat.h")
[[ -n $version ]] || { echo "release: no version in witness/core/ledger/heartbeat.h" >&2; exit 1; }
zipname="witness-$version-windows-x64.zip"

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C

build() {
  local dir=$1
  rm -rf "$dir"
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
    -DWITNESS_BUILD_TESTS=OFF -DWITNESS_BUILD_TOOLS=OFF -DWITNESS_WERROR=ON >"$dir.configure.log"
  cmake --build "$dir" --target witness witness-verify -j "$jobs"
  rm -f "$dir.configure.log"
}

echo "== build 1: $build_a"
build "$build_a"
"$here/check-imports.sh" "$build_a/witness.exe"
"$here/check-imports.sh" "$build_a/witness-verify.exe"

echo "== build 2: $build_b"
build "$build_b"

for exe in witness.exe witness-verify.exe; do
  sum_a=$(sha256sum "$build_a/$exe" | cut -d' ' -f1)
  sum_b=$(sha256sum "$build_b/$exe" | cut -d' ' -f1)
  if [[ $sum_a != "$sum_b" ]]; then
    echo "release: the two builds of $exe differ ($sum_a vs $sum_b)" >&2
    cmp -l "$build_a/$exe" "$build_b/$exe" | head -20 >&2 || true
    exit 1
  fi
  echo "== reproducible: both builds of $exe give $sum_a"
done

# The link leaves no time stamp in the PE header.
stamp=$(x86_64-w64-mingw32-objdump -p "$build_a/witness.exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
echo "== PE time stamp: $stamp"

echo "== package"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build_a/witness.exe" "$stage/witness.exe"
cp "$build_a/witness-verify.exe" "$stage/witness-verify.exe"
# Notepad on older Windows needs the byte-order mark and CR LF to show the
# Chinese text; the copy in the repository stays plain UTF-8 with LF.
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' "$here/README-windows.txt"; } >"$stage/README-windows.txt"
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' "$root/tools/witness-settings.txt"; } >"$stage/witness-settings.txt"
# cmd reads a batch file in the console's code page: their text is ASCII, their names Chinese.
sed 's/$/\r/' "$here/autostart-on.cmd" >"$stage/开机自动启动.cmd"
sed 's/$/\r/' "$here/autostart-off.cmd" >"$stage/取消自动启动.cmd"
sed 's/$/\r/' "$here/test-alarm.cmd" >"$stage/测试报警.cmd"
mkdir -p "$dist"
rm -f "$dist/$zipname" "$dist/witness-windows-x64.zip" "$dist/SHA256SUMS"
python3 "$here/make-zip.py" "$dist/$zipname" "$stage" "$SOURCE_DATE_EPOCH"

echo "== SHA-256"
# The zip, and the two programs in it, whose sums --version prints.
(cd "$dist" && sha256sum "$zipname") >"$dist/SHA256SUMS"
(cd "$stage" && sha256sum witness.exe witness-verify.exe) >>"$dist/SHA256SUMS"
cat "$dist/SHA256SUMS"
(cd "$dist" && sha256sum -c --ignore-missing --quiet SHA256SUMS)
# Explorer shows the Chinese names only when the zip says they are UTF-8.
python3 - "$dist/$zipname" <<'PY'
import sys, zipfile
names = {i.filename: i.flag_bits & 0x800 for i in zipfile.ZipFile(sys.argv[1]).infolist()}
want = {"README-windows.txt", "witness-settings.txt", "witness.exe", "witness-verify.exe",
        "开机自动启动.cmd", "取消自动启动.cmd", "测试报警.cmd"}
assert set(names) == want, sorted(names)
assert all(flag for name, flag in names.items() if not name.isascii()), names
PY
echo "== $zipname: $(wc -c <"$dist/$zipname") bytes, names stored as UTF-8"
