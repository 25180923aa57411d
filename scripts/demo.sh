#!/usr/bin/env bash
# Builds Arlimat and runs it on a copy of examples/ in a new temporary
# directory: a report, a dry run, a reset, a report again, a quiet reset,
# then the log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Only what the build needs: no tests, so no GoogleTest or packaging tools.
./scripts/deps.sh build
build="$root/build/demo"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARLIMAT_TESTS=OFF >/dev/null
cmake --build "$build" --target arlimat arlimat_example_bases
arlimat="$build/arlimat"

copy=$(mktemp -d "${TMPDIR:-/tmp}/arlimat-example.XXXXXX")
cp -R examples/. "$copy"
"$build/examples/arlimat_example_bases" "$copy"

# squish.cfg names its bases and its log relative to the working directory.
cd "$copy"
export SQUISH="$copy/squish.cfg"

run() {
  printf '\n== %s\n$ arlimat%s\n' "$1" "${2+ $2}"
  "$arlimat" ${2+"$2"}
}

run "Report: the limits stored in each base header" -R
run "Dry run: what a reset would write; nothing is written, no log opened" --dry-run
run "Reset: the limits of squish.cfg go into the headers; old and new go to the log"
run "Report again: the headers now hold the configured limits" -R
run "Quiet reset, as cron runs it: nothing needs attention, so nothing shows" --quiet

# The log is found whatever the case of its name on disk.
log=$(find . -maxdepth 1 -type f -iname arlimat.log -print -quit)
printf '\n== The log, %s (CR LF line ends shown as plain lines)\n' "$copy/${log#./}"
sed 's/\r$//' "$log"

printf '\nThe example copy is in %s\n' "$copy"
printf 'Try more runs there with: cd %s && SQUISH=squish.cfg %s -R\n' "$copy" "$arlimat"
