#!/usr/bin/env bash
# CI for the Windows node: cross-builds witness.exe twice and checks that the
# builds are identical and import only DLLs that ship with Windows, runs the
# core and Windows unit tests in wine, and runs the end-to-end scenarios of the
# Linux node against witness.exe in wine (console bytes, state file, log,
# heartbeat), from a folder whose name holds Chinese characters.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

source tools/need.sh
# libgnutls30: wine's BCrypt makes and checks ECDSA signatures with it.
need g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 libgnutls30 python3 googletest

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/build-wine-prefix}
# Keep one wine server alive for the whole run; starting it per process is slow.
"$wine" wineboot --init >/dev/null 2>&1 || true
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
"$wineserver" -p >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

echo "== reproducible release build, imports"
BUILD_A="$root/build-win-a" BUILD_B="$root/build-win-b" bash tools/windows/release.sh

echo "== unit tests in wine"
bash tools/windows/test-in-wine.sh --gtest_brief=1

echo "== end-to-end scenarios against witness.exe in wine"
[ -x build/tests/witness_e2e_tests ] || ./dev test
WITNESS_E2E_EXE="$root/build-win-a/witness.exe" WITNESS_E2E_WINE="$wine" \
  build/tests/witness_e2e_tests --gtest_brief=1 --gtest_filter="${WITNESS_WINE_E2E_FILTER:-NodeE2E.*:EvidenceE2E.*:FindingsE2E.*:WithheldE2E.*:WitnessMemoryE2E.*:CrosscheckE2E.*:FaultsE2E.CertificatesAreVerified:FaultsE2E.TheNodeIdNeverReachesTheLog:FaultsE2E.EachRequestHasItsOwnBodyLimit:FaultsE2E.AHeartbeatIsSentOnceWhenThePlatformHangsUp:FaultsE2E.DaysAndCursorsGoIntoTheURLAsTheyAreSaveForBytesARequestLineCannotHold:FaultsE2E.PlatformTextsNeverReachTheTerminalOrTheLogRaw:SetupE2E.TheSettingsFileIsReadAndTheEnvironmentWins:SetupE2E.HelpVersionAndUnknownArguments:SetupE2E.OneNodePerFolder:SetupE2E.ACopyInTheTemporaryFolderSaysToUnzipFirst}"
