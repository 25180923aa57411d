#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them side by side, each for
# SECONDS seconds on a scratch copy of its seed corpus, so the committed
# corpus never grows here.
# Fails on any crash, property failure, sanitizer report, leak or timeout.
#   fuzz/run.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
targets=(config_scan text_to_long header json_string)
declare -A max_len=([config_scan]=4096 [text_to_long]=128 [header]=256 [json_string]=512)

cxx=""
for candidate in clang++ clang++-14; do
  if command -v "$candidate" >/dev/null; then
    cxx="$(command -v "$candidate")"
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ is not installed (scripts/deps.sh clang installs it)" >&2
  exit 1
fi

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARLIMAT_FUZZ=ON -DARLIMAT_TESTS=OFF \
  -DARLIMAT_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/arlimat-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"

# One target a run: its own scratch corpus and log, its exit code in a file.
fuzz_one() {
  local t="$1" corpus="$scratch/$1"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$t"/* "$corpus"/
  # The working directory is the scratch dir: a target must not need files.
  (cd "$scratch" && "$OLDPWD/$build/fuzz/${t}_fuzz" \
     -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$OLDPWD/$artifacts/${t}-" "$corpus") \
    >"$scratch/$t.log" 2>&1
}

# The targets run side by side, each for its own time, on a core each.
echo "== fuzz ${targets[*]} for ${seconds}s each, side by side"
pids=()
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  pids+=($!)
done

failed=0
summary=()
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  log="$scratch/$t.log"
  if wait "${pids[$i]}"; then
    result="ok"
  else
    result="FAILED"
    failed=1
    echo "== fuzz $t failed:"
    grep -v '^#[0-9]' "$log" | tail -40
  fi
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  # libFuzzer's own count of the units it keeps, and the files it wrote.
  kept="$(grep -o 'corp: [0-9]*/[0-9]*[bKMG]*' "$log" | tail -1 | cut -d' ' -f2)"
  files="$(find "$scratch/$t" -type f | wc -l)"
  summary+=("$t: $result, ${execs:-?} executions, corpus ${kept:-?} (units/size), $files files")
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: failing inputs are in $artifacts"
  exit 1
fi
