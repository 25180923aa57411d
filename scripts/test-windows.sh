#!/usr/bin/env bash
# Cross-builds arlimat.exe and its tests with mingw-w64 and runs them under
# Wine. Wine's prefix is started before ctest and stopped after: its server
# and helper processes would otherwise start inside the first test, inherit
# ctest's output pipe and keep ctest waiting.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh windows
cmake --preset windows-tests >/dev/null
cmake --build --preset windows-tests

export WINEPREFIX="$PWD/build/windows-tests/wine-prefix"
export WINEDEBUG=-all
# The server that stays is started first, so that wineboot's helpers run
# under it and are up before the first test.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
ctest --preset windows-tests
