#!/usr/bin/env bash
# Cross-builds arlimat.exe and its tests with mingw-w64 and runs them under
# Wine. Wine's prefix is started before ctest and stopped after: its server
# and helper processes would otherwise start inside the first test, inherit
# ctest's output pipe and keep ctest waiting. Each stage prints its output,
# and ctest each suite's case by case, so a failure in the log names its
# stage and its case. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
stage() { printf '\n== windows: %s\n' "$1"; }
stage "tools"
./scripts/deps.sh windows
stage "configure"
cmake --preset windows-tests
stage "build"
cmake --build --preset windows-tests

export WINEPREFIX="$PWD/build/windows-tests/wine-prefix"
export WINEDEBUG=-all
# The server that stays is started first, so that wineboot's helpers run
# under it and are up before the first test.
stage "wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true  # one left by an earlier run of this prefix
wineserver -p
# Into a file, not a pipe: wineboot's helpers would hold a pipe open.
wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1 ||
  { cat "$WINEPREFIX/wineboot.log"; exit 1; }
trap 'wineserver -k || true' EXIT
stage "tests"
ctest --preset windows-tests --verbose "$@"
