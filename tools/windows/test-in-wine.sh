#!/usr/bin/env bash
# Cross-builds the unit tests of the core and of the Windows backends
# (witness_tests.exe) with mingw-w64 and runs them in wine. GoogleTest is built
# from the system's sources (Debian: googletest) with the same toolchain.
#
#   tools/windows/test-in-wine.sh [gtest arguments...]
#   needs: g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 googletest cmake ninja-build
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
toolchain="$root/cmake/mingw-w64.cmake"
gtest_build=${GTEST_BUILD:-$root/build-win-gtest}
tests_build=${TESTS_BUILD:-$root/build-win-tests}
jobs=${JOBS:-2}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

if [[ ! -f $gtest_build/install/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest_build/install" >/dev/null
  cmake --build "$gtest_build" --target install -j "$jobs" >/dev/null
fi

cmake -S "$root" -B "$tests_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DWITNESS_BUILD_TOOLS=OFF -DWITNESS_WERROR=ON \
  -DGTest_DIR="$gtest_build/install/lib/cmake/GTest" >/dev/null
cmake --build "$tests_build" --target witness_tests -j "$jobs"

# Tests read the shared corpora by their Linux paths; wine's drive Z: is /.
WINEDEBUG=${WINEDEBUG:--all} "$wine" "$tests_build/witness_tests.exe" "$@"
