#!/usr/bin/env bash
# Looks at one area of a hub's squish.cfg through --area: N areas in one
# folder, the area in the middle selected. Counts, through strace, every
# base file the run opens (only the selected area's may be among them), and
# times a report and a reset of that one area against a full report, the
# three alternating in one invocation; each ratio is best over best.
#
#   bench/area.sh [N=20000] [RUNS=9]       (or the same names in the environment)
set -euo pipefail

BENCH_ARGS=("$@")
# shellcheck source=bench/one_folder.sh
. "$(dirname "$0")/one_folder.sh" area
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
