#!/usr/bin/env bash
# Times --json against the same run without it, at hub scale: N areas in one
# folder, report and reset, the four kinds alternating in one invocation so
# that all see the same machine; each ratio is best --json over best plain.
# Standard output goes to a file in both, so that the text is written out
# as it would be to a pipe or a log of cron's.
#
#   bench/json.sh [N=20000] [RUNS=9]       (or the same names in the environment)
set -euo pipefail

BENCH_ARGS=("$@")
# shellcheck source=bench/one_folder.sh
. "$(dirname "$0")/one_folder.sh" json
variant=0
PERF=""
perf stat -e task-clock -x, -o "$WORK/cpu.out" true >/dev/null 2>&1 && PERF=perf
sync

once() {  # kind -> appends µs per area to $WORK/wall.kind
  local args=()
  case $1 in
    report*) args+=(-R) ;;
    reset*)
      # Every reset writes: it gets the other configured set than the last.
      variant=$((1 - variant))
      "$GEN" --config "$DIR" "$N" "$variant"
      ;;
  esac
  case $1 in *_json) args+=(--json) ;; esac
  touch "$DIR/bases"
  sync
  local t0=$EPOCHREALTIME
  SQUISH=$DIR/squish.cfg "$ARLIMAT" "${args[@]}" >"${OUT:-$WORK/out}" 2>/dev/null
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v n="$N" 'BEGIN {printf "%.3f\n", (b-a)*1e6/n}' \
    >>"$WORK/wall.$1"
  # The processor time of the same run, user and system, which other work
  # on the machine disturbs less than the wall time: from a second run on
  # the same state, through perf's task clock, where perf can count.
  if [ -n "$PERF" ]; then
    case $1 in reset*)
      variant=$((1 - variant))
      "$GEN" --config "$DIR" "$N" "$variant"
      ;;
    esac
    SQUISH=$DIR/squish.cfg perf stat -e task-clock -x, -o "$WORK/cpu.out" \
      "$ARLIMAT" "${args[@]}" >"${OUT:-$WORK/out}" 2>/dev/null
    awk -F, -v n="$N" '$3 == "task-clock" {printf "%.3f\n", $1 * 1e3 / n}' \
      "$WORK/cpu.out" >>"$WORK/cpu.$1"
  fi
}
best() { sort -g "$WORK/${3:-wall}.$1" | head -1; }

# The run after another mode's pays for what that one left (dirty pages,
# a cold cache for its own files), so each pair swaps its order every round.
for kind in report report_json reset reset_json; do once "$kind"; done  # warm-up
rm -f "$WORK"/wall.*
for ((i = 0; i < RUNS; i++)); do
  if ((i % 2 == 0)); then
    kinds=(report report_json reset reset_json)
  else
    kinds=(report_json report reset_json reset)
  fi
  for kind in "${kinds[@]}"; do once "$kind"; done
done
printf '%s areas, best of %s alternating runs (µs per area)\n' "$N" "$RUNS"
for mode in report reset; do
  plain=$(best "$mode")
  json=$(best "${mode}_json")
  awk -v m="$mode" -v p="$plain" -v j="$json" \
    'BEGIN {printf "%-6s wall plain %.3f  --json %.3f  ratio %.3f %s\n", m, p, j, j / p, (j / p <= 1.05 ? "(target 1.05 met)" : "(over the 1.05 target)")}'
  if [ -s "$WORK/cpu.$mode" ]; then
    awk -v m="$mode" -v p="$(best "$mode" x cpu)" -v j="$(best "${mode}_json" x cpu)" \
      'BEGIN {printf "%-6s cpu  plain %.3f  --json %.3f  ratio %.3f (processor time)\n", m, p, j, j / p}'
  fi
done
