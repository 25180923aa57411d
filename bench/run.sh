#!/usr/bin/env bash
# Times arlimat at hub scale against the system-call floor (bench/floor.cc).
# Wall times are the best of RUNS runs that alternate with the floor's in
# this one invocation, so that both see the same machine, and are given as
# ratios to the floor; system calls are counted with strace, peak resident
# memory with /usr/bin/time.
#
#   bench/run.sh            (RUNS=7 BUILD=build/bench by default)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/bench}
RUNS=${RUNS:-7}
SMALL=5000 MID=20000 LARGE=50000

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
CHURN=""
cleanup() {
  [ -n "$CHURN" ] && kill "$CHURN" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Every set of bases lies five folders below the work directory, so each
# lookup has folders on its way: $WORK/n<N> -> .../a/b/c/d/n<N>/bases.
dir_of() { echo "$WORK/n$1/a/b/c/d/e"; }

# A reset only writes when the configured limits differ from the stored ones,
# so every reset run gets the other of two configured sets than the last run
# on the same bases.
declare -A VARIANT
prepare() {  # kind n
  case $1 in
    reset*)
      VARIANT[$2]=$((1 - ${VARIANT[$2]:-0}))
      "$GEN" --config "$(dir_of "$2")" "$2" "${VARIANT[$2]}"
      ;;
  esac
  case $1 in
    *future) touch -d '+1 hour' "$(dir_of "$2")/bases" ;;
    *) touch "$(dir_of "$2")/bases" ;;
  esac
}

# Another process creates and removes a file in the bases' folder every
# 20 ms, as a mail processor beside the run would.
start_churn() {
  local bases=$1
  (while :; do
    : >"$bases/churn.tmp"
    sleep 0.01
    rm -f "$bases/churn.tmp"
    sleep 0.01
  done) &
  CHURN=$!
}
stop_churn() {
  kill "$CHURN" 2>/dev/null
  wait "$CHURN" 2>/dev/null || true
  CHURN=""
}

run() {  # kind n [wrapper...]
  local kind=$1 n=$2 dir
  dir=$(dir_of "$2")
  shift 2
  case $kind in
    report) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" -R ;;
    reset | reset_busy | reset_future) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" ;;
    floor) "$@" "$FLOOR" "$dir/squish.cfg" "$dir/bases" "$dir/floor.log" ;;
    floor_report)
      "$@" "$FLOOR" --report "$dir/squish.cfg" "$dir/bases" "$dir/floor.log"
      ;;
  esac >/dev/null
}

time_once() {  # kind n -> appends µs per area to $WORK/wall.kind.n
  prepare "$1" "$2"
  [ "$1" = reset_busy ] && start_churn "$(dir_of "$2")/bases"
  local t0=$EPOCHREALTIME
  run "$1" "$2"
  local t1=$EPOCHREALTIME
  [ "$1" = reset_busy ] && stop_churn
  awk -v a="$t0" -v b="$t1" -v n="$2" 'BEGIN {printf "%.3f\n", (b-a)*1e6/n}' \
    >>"$WORK/wall.$1.$2"
}
best() { sort -g "$WORK/wall.$1.$2" | head -1; }

calls() {  # kind n -> system calls per area
  prepare "$1" "$2"
  run "$1" "$2" strace -f -c -o "$WORK/strace.out"
  awk -v n="$2" '$NF == "total" {printf "%.2f\n", $4/n}' "$WORK/strace.out"
}
rss() {  # kind n -> the least peak RSS of three runs, KB
  local i
  for ((i = 0; i < 3; i++)); do
    prepare "$1" "$2"
    run "$1" "$2" /usr/bin/time -f %M -o "$WORK/rss.out"
    cat "$WORK/rss.out"
  done | sort -g | head -1
}

for n in $SMALL $MID $LARGE; do
  mkdir -p "$(dir_of "$n")"
  "$GEN" "$(dir_of "$n")" "$n" 0
done

sync  # the generated bases are written back before anything is timed
declare -A WALL CALLS RSS
kinds=(floor reset reset_busy reset_future floor_report report)
for kind in "${kinds[@]}"; do run "$kind" $MID; done  # warm-up
for ((i = 0; i < RUNS; i++)); do
  for kind in "${kinds[@]}"; do time_once "$kind" $MID; done
done
for kind in "${kinds[@]}"; do WALL[$kind]=$(best "$kind" $MID); done
for n in $SMALL $LARGE; do
  for kind in reset report; do
    run "$kind" "$n"
    for ((i = 0; i < RUNS; i++)); do time_once "$kind" "$n"; done
    WALL[$kind.$n]=$(best "$kind" "$n")
  done
done
for n in $SMALL $MID $LARGE; do
  for kind in floor floor_report reset report; do
    CALLS[$kind.$n]=$(calls "$kind" "$n")
  done
done
for n in $SMALL $LARGE; do
  for kind in reset report; do RSS[$kind.$n]=$(rss "$kind" "$n"); done
done

printf '\nbest of %d alternating runs, %d areas, five folders deep\n' "$RUNS" $MID
printf '%-28s %14s %10s\n' run "wall µs/area" "to floor"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
for kind in floor reset reset_busy reset_future; do
  printf '%-28s %14s %10s\n' "$kind" "${WALL[$kind]}" "$(ratio "${WALL[$kind]}" "${WALL[floor]}")"
done
for kind in floor_report report; do
  printf '%-28s %14s %10s\n' "$kind" "${WALL[$kind]}" "$(ratio "${WALL[$kind]}" "${WALL[floor_report]}")"
done

printf '\n%-28s %8s %8s %8s\n' "system calls per area" $SMALL $MID $LARGE
for kind in floor reset floor_report report; do
  printf '%-28s %8s %8s %8s\n' "$kind" "${CALLS[$kind.$SMALL]}" \
    "${CALLS[$kind.$MID]}" "${CALLS[$kind.$LARGE]}"
done

printf '\n%-28s %8s %8s\n' "peak RSS KB" $SMALL $LARGE
for kind in reset report; do
  printf '%-28s %8s %8s\n' "$kind" "${RSS[$kind.$SMALL]}" "${RSS[$kind.$LARGE]}"
done

printf '\n%-28s %8s %8s\n' "wall µs/area" $SMALL $LARGE
for kind in reset report; do
  printf '%-28s %8s %8s\n' "$kind" "${WALL[$kind.$SMALL]}" "${WALL[$kind.$LARGE]}"
done

check() {  # label value limit
  awk -v l="$1" -v v="$2" -v lim="$3" 'BEGIN {
    printf "%-48s %8.2f  (target <= %.2f)  %s\n", l, v, lim, (v <= lim) ? "ok" : "MISSED"}'
}
echo
check "reset wall / floor, $MID areas" "$(ratio "${WALL[reset]}" "${WALL[floor]}")" 1.2
check "busy folder reset wall / quiet reset wall" "$(ratio "${WALL[reset_busy]}" "${WALL[reset]}")" 1.5
check "future mtime reset wall / quiet reset wall" "$(ratio "${WALL[reset_future]}" "${WALL[reset]}")" 1.5
for n in $SMALL $MID $LARGE; do
  check "reset system calls/area - floor's, $n areas" \
    "$(awk -v a="${CALLS[reset.$n]}" -v b="${CALLS[floor.$n]}" 'BEGIN {print a - b}')" 0.1
  check "report system calls/area - floor's, $n areas" \
    "$(awk -v a="${CALLS[report.$n]}" -v b="${CALLS[floor_report.$n]}" 'BEGIN {print a - b}')" 0.1
done
for kind in reset report; do
  check "$kind peak RSS $LARGE / $SMALL areas" "$(ratio "${RSS[$kind.$LARGE]}" "${RSS[$kind.$SMALL]}")" 1.1
  check "$kind time/area $LARGE / $SMALL areas" "$(ratio "${WALL[$kind.$LARGE]}" "${WALL[$kind.$SMALL]}")" 1.2
done
