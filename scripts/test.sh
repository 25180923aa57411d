#!/usr/bin/env bash
# Builds the release preset and runs every test; arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release "$@"
