#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds on a
# scratch copy of its seed corpus, so the committed corpus never grows here.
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

failed=0
summary=()
for t in "${targets[@]}"; do
  corpus="$scratch/$t"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$t"/* "$corpus"/
  log="$scratch/$t.log"
  echo "== fuzz $t for ${seconds}s"
  # The working directory is the scratch dir: a target must not need files.
  if (cd "$scratch" && "$OLDPWD/$build/fuzz/${t}_fuzz" \
        -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$OLDPWD/$artifacts/${t}-" "$corpus") >"$log" 2>&1; then
    result="ok"
  else
    result="FAILED"
    failed=1
    grep -v '^#[0-9]' "$log" | tail -40
  fi
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  # libFuzzer's own count of the units it keeps, and the files it wrote.
  kept="$(grep -o 'corp: [0-9]*/[0-9]*[bKMG]*' "$log" | tail -1 | cut -d' ' -f2)"
  files="$(find "$corpus" -type f | wc -l)"
  line="$t: $result, ${execs:-?} executions, corpus ${kept:-?} (units/size), $files files"
  echo "$line"
  summary+=("$line")
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: failing inputs are in $artifacts"
  exit 1
fi
