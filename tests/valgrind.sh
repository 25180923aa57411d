#!/usr/bin/env bash
# Runs the test suites against a plain Debug build under valgrind memcheck:
#  1. every test, with each run of the arlimat binary under valgrind (the
#     end-to-end tests at least must exist), so a memory error or a definite
#     leak in the tool turns the expected exit code into 99;
#  2. the unit test programs themselves under valgrind, for the layer and
#     tool code they drive in-process.
# Memory errors or definite leaks fail the script.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh valgrind

build=build/valgrind
jobs="$(nproc)"
# Only definite leaks are shown: a run that stops or fails leaves its
# read-ahead workers to the process's exit, and their stacks, still in use,
# are "possibly lost" by design; shown, they would add lines to the standard
# error the tests compare byte for byte.
memcheck=(valgrind --error-exitcode=99 --leak-check=full
          --errors-for-leak-kinds=definite --show-leak-kinds=definite -q)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARLIMAT_WERROR=ON \
  -DARLIMAT_SANITIZE=OFF -DARLIMAT_FUZZ=OFF -DARLIMAT_TESTS=ON >/dev/null
cmake --build "$build"

echo "== valgrind: the arlimat binary in every test"
# The e2e label must match something: a valgrind pass over no runs of the
# binary would prove nothing.
ctest --test-dir "$build" -L e2e -N --no-tests=error >/dev/null
ARLIMAT_TEST_WRAPPER="${memcheck[*]}" \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600

echo "== valgrind: the unit test programs"
# Each program is split into one gtest shard per core. Children that a test
# forks and that end with _exit are not leak-checked (their parent's blocks
# are still theirs); programs they exec are not traced at all.
logs="$(mktemp -d "${TMPDIR:-/tmp}/arlimat-valgrind.XXXXXX")"
trap 'rm -rf "$logs"' EXIT
failed=0
for suite in platform msgbase tool; do
  exe="$build/tests/${suite}_tests"
  [ -x "$exe" ] || continue
  pids=()
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" \
      "${memcheck[@]}" --child-silent-after-fork=yes "$exe" --gtest_brief=1 \
      >"$logs/$suite.$shard" 2>&1 &
    pids+=($!)
  done
  for ((shard = 0; shard < jobs; shard++)); do
    if wait "${pids[$shard]}"; then
      continue
    else
      rc=$?
    fi
    failed=1
    echo "${suite}_tests shard $shard failed (exit $rc; 99 is a memcheck error):"
    tail -60 "$logs/$suite.$shard"
  done
  if [ "$failed" -eq 0 ]; then echo "${suite}_tests: clean"; fi
done
exit "$failed"
