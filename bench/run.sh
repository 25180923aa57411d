#!/usr/bin/env bash
# Times arlimat at hub scale against the system-call floor: wall time, system
# calls and peak resident memory per run, each the median of several runs.
#
#   bench/run.sh            (RUNS=5 STRACE_RUNS=3 BUILD=build/bench by default)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/bench}
RUNS=${RUNS:-5}
STRACE_RUNS=${STRACE_RUNS:-3}
SMALL=5000 LARGE=50000 FLOOR_N=20000

need() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 && return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq && $sudo apt-get install -y -qq "$2" >/dev/null
}
need strace strace
[ -x /usr/bin/time ] || need /usr/bin/time time
need cmake cmake

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DARLIMAT_BENCH=ON -DARLIMAT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target arlimat arlimat_bench_gen arlimat_bench_floor >/dev/null
ARLIMAT=$BUILD/arlimat
GEN=$BUILD/bench/arlimat_bench_gen
FLOOR=$BUILD/bench/arlimat_bench_floor

WORK=$(mktemp -d "${TMPDIR:-/tmp}/arlimat-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# A reset only writes when the configured limits differ from the stored ones,
# so every reset run gets the other of two configured sets.
variant=0
prepare() {  # kind n
  [ "$1" = report ] && return
  variant=$((1 - variant))
  "$GEN" --config "$WORK/n$2" "$2" "$variant"
}

run() {  # kind n [wrapper...]
  local kind=$1 n=$2 dir=$WORK/n$2
  shift 2
  case $kind in
    report) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" -R ;;
    reset) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" ;;
    floor) "$@" "$FLOOR" "$dir/squish.cfg" "$dir/bases" "$dir/floor.log" ;;
  esac >/dev/null
}

declare -A WALL CALLS RSS
time_once() {  # kind n -> appends µs per area to $WORK/wall.kind.n
  prepare "$1" "$2"
  local t0=$EPOCHREALTIME
  run "$1" "$2"
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v n="$2" 'BEGIN {printf "%.3f\n", (b-a)*1e6/n}' \
    >>"$WORK/wall.$1.$2"
}
measure_rest() {  # kind n
  local kind=$1 n=$2 i
  for ((i = 0; i < RUNS; i++)); do
    prepare "$kind" "$n"
    run "$kind" "$n" /usr/bin/time -f %M -o "$WORK/rss.out"
    cat "$WORK/rss.out" >>"$WORK/rss.$kind.$n"
  done
  for ((i = 0; i < STRACE_RUNS; i++)); do
    prepare "$kind" "$n"
    run "$kind" "$n" strace -f -c -o "$WORK/strace.out"
    awk -v n="$n" '$NF == "total" {printf "%.2f\n", $4/n}' \
      "$WORK/strace.out" >>"$WORK/calls.$kind.$n"
  done
  WALL[$kind.$n]=$(median <"$WORK/wall.$kind.$n")
  RSS[$kind.$n]=$(median <"$WORK/rss.$kind.$n")
  CALLS[$kind.$n]=$(median <"$WORK/calls.$kind.$n")
}
bench() {  # kind n
  local i
  sync  # earlier phases' dirty pages are written back before this one is timed
  run "$1" "$2"  # warm-up: caches, and a directory listing old enough to trust
  for ((i = 0; i < RUNS; i++)); do time_once "$1" "$2"; done
  measure_rest "$1" "$2"
}

for n in $SMALL $FLOOR_N $LARGE; do "$GEN" "$WORK/n$n" "$n" 0; done

for n in $SMALL $LARGE; do
  bench report "$n"
  bench reset "$n"
done
# The floor and the reset it bounds alternate, so both see the same machine.
sync
run floor $FLOOR_N
run reset $FLOOR_N
for ((i = 0; i < RUNS; i++)); do
  time_once floor $FLOOR_N
  time_once reset $FLOOR_N
done
measure_rest floor $FLOOR_N
measure_rest reset $FLOOR_N

printf '\n%-12s %7s %14s %14s %13s\n' run areas "wall µs/area" "syscalls/area" "peak RSS KB"
row() { printf '%-12s %7d %14s %14s %13s\n' "$1" "$3" "${WALL[$2.$3]}" "${CALLS[$2.$3]}" "${RSS[$2.$3]}"; }
for n in $SMALL $LARGE; do row "arlimat -R" report "$n"; row "arlimat" reset "$n"; done
row "arlimat" reset $FLOOR_N
row "floor" floor $FLOOR_N

check() {  # label value op limit
  awk -v l="$1" -v v="$2" -v lim="$3" 'BEGIN {
    printf "%-44s %10.2f  (target <= %.2f)  %s\n", l, v, lim, (v <= lim) ? "ok" : "MISSED"}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }
echo
check "reset wall, $FLOOR_N areas / floor" "$(ratio "${WALL[reset.$FLOOR_N]}" "${WALL[floor.$FLOOR_N]}")" 1.5
for kind in report reset; do
  t_small=$(awk -v w="${WALL[$kind.$SMALL]}" -v n=$SMALL 'BEGIN {print w*n}')
  t_large=$(awk -v w="${WALL[$kind.$LARGE]}" -v n=$LARGE 'BEGIN {print w*n}')
  check "$kind t($LARGE) / t($SMALL)" "$(ratio "$t_large" "$t_small")" 12
  check "$kind RSS KB at $LARGE" "${RSS[$kind.$LARGE]}" \
    "$(awk -v r="${RSS[$kind.$SMALL]}" 'BEGIN {print 1.2*r + 512}')"
done
for n in $SMALL $FLOOR_N $LARGE; do
  check "reset syscalls/area at $n / floor" "$(ratio "${CALLS[reset.$n]}" "${CALLS[floor.$FLOOR_N]}")" 2
done
