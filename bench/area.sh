#!/usr/bin/env bash
# Looks at one area of a hub's squish.cfg through --area: N areas in one
# folder, the area in the middle selected. Counts, through strace, every
# base file the run opens (only the selected area's may be among them), and
# times a report and a reset of that one area against a full report, the
# three alternating in one invocation; each ratio is best over best.
#
#   bench/area.sh [N=20000] [RUNS=9]       (or the same names in the environment)
set -euo pipefail

for arg; do
  case $arg in
    [A-Z]*=*) export "${arg?}" ;;
    *) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2 && exit 2 ;;
  esac
done

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/bench}
N=${N:-20000}
RUNS=${RUNS:-9}

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DARLIMAT_BENCH=ON -DARLIMAT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target arlimat arlimat_bench_gen >/dev/null
ARLIMAT=$BUILD/arlimat
GEN=$BUILD/bench/arlimat_bench_gen

WORK=$(mktemp -d "${TMPDIR:-/tmp}/arlimat-bench-area.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
DIR=$WORK/a/b/c/d/e
mkdir -p "$DIR"
"$GEN" "$DIR" "$N" 0
TAG=$(printf 'AREA%06d' $((N / 2)))
base=$(printf 'area%06d' $((N / 2)))
export SQUISH=$DIR/squish.cfg
sync

# Which base files a run opens: the selected area's two, and no other.
if command -v strace >/dev/null 2>&1; then
  for mode in -R --dry-run ""; do
    strace -f -qq -e trace=open,openat -o "$WORK/trace" \
      "$ARLIMAT" $mode --area "$TAG" >/dev/null 2>&1 || true
    others=$(grep -Eo 'area[0-9]{6}\.sq[di]' "$WORK/trace" | grep -vc "^$base\." || true)
    own=$(grep -Eo 'area[0-9]{6}\.sq[di]' "$WORK/trace" | grep -c "^$base\." || true)
    printf '%-9s --area %s: opens of its own base files %s, of other bases %s %s\n' \
      "${mode:-reset}" "$TAG" "$own" "$others" \
      "$([ "$others" -eq 0 ] && echo '(target met)' || echo '(target missed)')"
  done
else
  echo "strace is not installed: the opens are not counted"
fi

once() {  # kind -> appends the run's seconds to $WORK/wall.kind
  local args=()
  case $1 in
    full) args=(-R) ;;
    one_report) args=(-R --area "$TAG") ;;
    one_reset) args=(--area "$TAG") ;;
  esac
  local t0=$EPOCHREALTIME
  "$ARLIMAT" "${args[@]}" >"$WORK/out" 2>/dev/null
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}' >>"$WORK/wall.$1"
}
best() { sort -g "$WORK/wall.$1" | head -1; }

for kind in full one_report one_reset; do once "$kind"; done  # warm-up
rm -f "$WORK"/wall.*
for ((i = 0; i < RUNS; i++)); do
  if ((i % 2 == 0)); then
    kinds=(full one_report one_reset)
  else
    kinds=(one_reset one_report full)
  fi
  for kind in "${kinds[@]}"; do once "$kind"; done
done
full=$(best full)
printf '%s areas, best of %s alternating runs; a full report %.1f ms\n' \
  "$N" "$RUNS" "$(awk -v f="$full" 'BEGIN {print f * 1000}')"
for kind in one_report one_reset; do
  awk -v k="$kind" -v f="$full" -v o="$(best "$kind")" \
    'BEGIN {printf "%-10s --area %.1f ms, ratio to the full report %.3f %s\n", k, o * 1000, o / f, (o / f <= 0.2 ? "(target 0.2 met)" : "(over the 0.2 target)")}'
done
