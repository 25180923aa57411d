#!/usr/bin/env bash
# Times arlimat at hub scale against two floors (bench/floor.cc): the floor,
# which takes every path in its on-disk spelling, and the design floor,
# which lists each folder once and opens the bases relative to it, as the
# name rules require. Wall times are the best of several runs that alternate
# with the floors' in this one invocation, so that all see the same machine,
# and are given as ratios to the floors; system calls are counted by the
# kernel's system-call tracepoint through perf (by strace, a hundred times
# slower, where perf cannot), peak resident memory with /usr/bin/time.
#
#   bench/run.sh [NAME=VALUE...]     (or the same names in the environment)
#     LAYOUTS=one,spread          the bases in one folder, or in 1,000 leaf
#                                 folders five levels deep
#     SIZES=20000,50000,200000    areas per set; a set of SMALL=5000 is
#                                 always measured too, as the base of the
#                                 flatness checks
#     RUNS=7 RUNS_BIG=5           timed runs per set; RUNS_BIG from 100,000
#                                 areas on
#     BUSY_SIZE=20000             the set also timed beside a busy folder
#                                 and with its folders dated ahead
#     BUILD=build/bench
set -euo pipefail

for arg; do
  case $arg in
    [A-Z]*=*) export "${arg?}" ;;
    *)
      sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
      exit 2
      ;;
  esac
done

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/bench}
RUNS=${RUNS:-7}
RUNS_BIG=${RUNS_BIG:-5}
SMALL=${SMALL:-5000}
BUSY_SIZE=${BUSY_SIZE:-20000}
IFS=, read -ra layouts <<<"${LAYOUTS:-one,spread}"
IFS=, read -ra sizes <<<"${SIZES:-20000,50000,200000}"
mapfile -t sizes < <(printf '%s\n' "$SMALL" "${sizes[@]}" | sort -gu)
for layout in "${layouts[@]}"; do
  case $layout in
    one | spread) ;;
    *) echo "run.sh: unknown layout '$layout' (one, spread)" >&2 && exit 2 ;;
  esac
done
started=$SECONDS

need() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 && return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq && $sudo apt-get install -y -qq "$2" >/dev/null
}
need strace strace
need perf linux-perf || true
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
# lookup has folders on its way: $WORK/<layout><N> -> .../a/b/c/d/e/bases,
# and in the spread layout five levels more to each base's folder.
dir_of() { echo "$WORK/$1$2/a/b/c/d/e"; }
gen_flags() { if [ "$1" = spread ]; then echo --spread; fi; }
leaves() {  # layout n -> the folders that hold bases
  local dir
  dir=$(dir_of "$1" "$2")
  case $1 in
    one) echo "$dir/bases" ;;
    spread) echo "$dir"/bases/*/*/*/*/* ;;
  esac
}
busy_dir() {  # layout n -> the folder that holds the first area
  case $1 in
    one) echo "$(dir_of "$1" "$2")/bases" ;;
    spread) echo "$(dir_of "$1" "$2")/bases/d0/d0/d0/d0/d0" ;;
  esac
}
runs_for() { if [ "$1" -ge 100000 ]; then echo "$RUNS_BIG"; else echo "$RUNS"; fi; }

# A reset only writes when the configured limits differ from the stored ones,
# so every reset run gets the other of two configured sets than the last run
# on the same bases.
declare -A VARIANT
prepare() {  # kind layout n
  local key=$2.$3
  case $1 in
    reset*)
      VARIANT[$key]=$((1 - ${VARIANT[$key]:-0}))
      # shellcheck disable=SC2046
      "$GEN" $(gen_flags "$2") --config "$(dir_of "$2" "$3")" "$3" "${VARIANT[$key]}"
      ;;
  esac
  # shellcheck disable=SC2046
  case $1 in
    *future) touch -d '+1 hour' $(leaves "$2" "$3") ;;
    *) touch $(leaves "$2" "$3") ;;
  esac
  # Each reset dirties a page of every base. Written back before the next
  # run starts, they cannot land in the middle of it: the kernel's flusher
  # starts once a tenth of memory is dirty, which sets of 50,000 areas and
  # more reach within an invocation, and it would charge whichever run is on.
  sync
}

# Another process creates and removes a file in a bases' folder every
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

run() {  # kind layout n [wrapper...]
  local kind=$1 dir
  dir=$(dir_of "$2" "$3")
  shift 3
  case $kind in
    report) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" -R ;;
    reset | reset_busy | reset_future) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" ;;
    floor) "$@" "$FLOOR" "$dir/squish.cfg" "$dir/bases" "$dir/floor.log" ;;
    floor_report)
      "$@" "$FLOOR" --report "$dir/squish.cfg" "$dir/bases" "$dir/floor.log"
      ;;
    design) "$@" "$FLOOR" --design "$dir/squish.cfg" "$dir/floor.log" ;;
    design_report)
      "$@" "$FLOOR" --design --report "$dir/squish.cfg" "$dir/floor.log"
      ;;
  esac >/dev/null
}

time_once() {  # kind layout n -> appends µs per area to $WORK/wall.layout.kind.n
  prepare "$@"
  [ "$1" = reset_busy ] && start_churn "$(busy_dir "$2" "$3")"
  local t0=$EPOCHREALTIME
  run "$@"
  local t1=$EPOCHREALTIME
  [ "$1" = reset_busy ] && stop_churn
  awk -v a="$t0" -v b="$t1" -v n="$3" 'BEGIN {printf "%.3f\n", (b-a)*1e6/n}' \
    >>"$WORK/wall.$2.$1.$3"
}
best() { sort -g "$WORK/wall.$2.$1.$3" | head -1; }

COUNTER=strace
perf stat -e raw_syscalls:sys_enter -x, -o "$WORK/calls.out" true \
  >/dev/null 2>&1 && COUNTER=perf
calls() {  # kind layout n -> system calls per area
  prepare "$@"
  case $COUNTER in
    perf)
      run "$@" perf stat -e raw_syscalls:sys_enter -x, -o "$WORK/calls.out"
      awk -F, -v n="$3" '$3 == "raw_syscalls:sys_enter" {printf "%.2f\n", $1/n}' \
        "$WORK/calls.out"
      ;;
    strace)
      run "$@" strace -f -c -o "$WORK/calls.out"
      awk -v n="$3" '$NF == "total" {printf "%.2f\n", $4/n}' "$WORK/calls.out"
      ;;
  esac
}
rss() {  # kind layout n -> the least peak RSS of three runs, KB
  local i
  for ((i = 0; i < 3; i++)); do
    prepare "$@"
    run "$@" /usr/bin/time -f %M -o "$WORK/rss.out"
    cat "$WORK/rss.out"
  done | sort -g | head -1
}

for layout in "${layouts[@]}"; do
  for n in "${sizes[@]}"; do
    mkdir -p "$(dir_of "$layout" "$n")"
    # shellcheck disable=SC2046
    "$GEN" $(gen_flags "$layout") "$(dir_of "$layout" "$n")" "$n" 0
  done
done

sync  # the generated bases are written back before anything is timed
declare -A WALL CALLS RSS
floors=(floor design floor_report design_report)
for layout in "${layouts[@]}"; do
  for n in "${sizes[@]}"; do
    echo "timing $layout, $n areas" >&2
    kinds=(floor design reset)
    [ "$n" = "$BUSY_SIZE" ] && kinds+=(reset_busy reset_future)
    kinds+=(floor_report design_report report)
    for kind in "${kinds[@]}"; do run "$kind" "$layout" "$n"; done  # warm-up
    for ((i = 0; i < $(runs_for "$n"); i++)); do
      for kind in "${kinds[@]}"; do time_once "$kind" "$layout" "$n"; done
    done
    for kind in "${kinds[@]}"; do
      WALL[$layout.$kind.$n]=$(best "$kind" "$layout" "$n")
    done
    for kind in "${floors[@]}" reset report; do
      CALLS[$layout.$kind.$n]=$(calls "$kind" "$layout" "$n")
    done
    for kind in reset report; do
      RSS[$layout.$kind.$n]=$(rss "$kind" "$layout" "$n")
    done
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
describe() {
  case $1 in
    one) echo "one folder" ;;
    spread) echo "1,000 folders" ;;
  esac
}
for layout in "${layouts[@]}"; do
  for n in "${sizes[@]}"; do
    printf '\n%s, %d areas: best of %d alternating runs\n' \
      "$(describe "$layout")" "$n" "$(runs_for "$n")"
    printf '%-20s %14s %10s %10s\n' run "wall µs/area" "to floor" "to design"
    for kind in floor design reset reset_busy reset_future floor_report \
      design_report report; do
      wall=${WALL[$layout.$kind.$n]:-}
      [ -n "$wall" ] || continue
      case $kind in
        *report) floor=floor_report design=design_report ;;
        *) floor=floor design=design ;;
      esac
      printf '%-20s %14s %10s %10s\n' "$kind" "$wall" \
        "$(ratio "$wall" "${WALL[$layout.$floor.$n]}")" \
        "$(ratio "$wall" "${WALL[$layout.$design.$n]}")"
    done
  done
done

columns() {  # label: a heading row with the sizes
  printf '%-28s' "$1"
  for n in "${sizes[@]}"; do printf ' %8s' "$n"; done
  echo
}
for layout in "${layouts[@]}"; do
  echo
  columns "system calls per area, $layout"
  for kind in "${floors[@]}" reset report; do
    printf '%-28s' "$kind"
    for n in "${sizes[@]}"; do printf ' %8s' "${CALLS[$layout.$kind.$n]}"; done
    echo
  done
done
for layout in "${layouts[@]}"; do
  echo
  columns "peak RSS KB, $layout"
  for kind in reset report; do
    printf '%-28s' "$kind"
    for n in "${sizes[@]}"; do printf ' %8s' "${RSS[$layout.$kind.$n]}"; done
    echo
  done
done

have() { for key; do [ -n "${WALL[$key]:-}${CALLS[$key]:-}${RSS[$key]:-}" ] || return 1; done; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN {print a - b}'; }

# The checks of the one-folder layout at 5,000, 20,000 and 50,000 areas, as
# they always were.
check() {  # label value limit
  awk -v l="$1" -v v="$2" -v lim="$3" 'BEGIN {
    printf "%-48s %8.2f  (target <= %.2f)  %s\n", l, v, lim, (v <= lim) ? "ok" : "MISSED"}'
}
echo
MID=20000 LARGE=50000
if have "one.reset.$MID" "one.floor.$MID"; then
  check "reset wall / floor, $MID areas" "$(ratio "${WALL[one.reset.$MID]}" "${WALL[one.floor.$MID]}")" 1.2
fi
if have "one.reset_busy.$MID" "one.reset.$MID"; then
  check "busy folder reset wall / quiet reset wall" "$(ratio "${WALL[one.reset_busy.$MID]}" "${WALL[one.reset.$MID]}")" 1.5
  check "future mtime reset wall / quiet reset wall" "$(ratio "${WALL[one.reset_future.$MID]}" "${WALL[one.reset.$MID]}")" 1.5
fi
for n in $SMALL $MID $LARGE; do
  have "one.reset.$n" || continue
  check "reset system calls/area - floor's, $n areas" \
    "$(minus "${CALLS[one.reset.$n]}" "${CALLS[one.floor.$n]}")" 0.1
  check "report system calls/area - floor's, $n areas" \
    "$(minus "${CALLS[one.report.$n]}" "${CALLS[one.floor_report.$n]}")" 0.1
done
if have "one.reset.$SMALL" "one.reset.$LARGE"; then
  for kind in reset report; do
    check "$kind peak RSS $LARGE / $SMALL areas" "$(ratio "${RSS[one.$kind.$LARGE]}" "${RSS[one.$kind.$SMALL]}")" 1.1
    check "$kind time/area $LARGE / $SMALL areas" "$(ratio "${WALL[one.$kind.$LARGE]}" "${WALL[one.$kind.$SMALL]}")" 1.2
  done
fi

# The targets in both layouts from 20,000 areas on. A miss is printed, and
# does not end the script with a failure.
target() {  # label value limit
  awk -v l="$1" -v v="$2" -v lim="$3" 'BEGIN {
    printf "%-58s %8.2f  (target <= %.2f)  %s\n", l, v, lim, (v <= lim) ? "PASS" : "FAIL"}'
}
echo
for layout in "${layouts[@]}"; do
  for n in "${sizes[@]}"; do
    [ "$n" -ge 20000 ] || continue
    for kind in reset report; do
      case $kind in
        report) floor=floor_report design=design_report ;;
        *) floor=floor design=design ;;
      esac
      target "$layout, $n areas: $kind wall / floor" \
        "$(ratio "${WALL[$layout.$kind.$n]}" "${WALL[$layout.$floor.$n]}")" 1.05
      target "$layout, $n areas: $kind wall / design floor" \
        "$(ratio "${WALL[$layout.$kind.$n]}" "${WALL[$layout.$design.$n]}")" 1.05
      target "$layout, $n areas: $kind system calls/area - design floor's" \
        "$(minus "${CALLS[$layout.$kind.$n]}" "${CALLS[$layout.$design.$n]}")" 0.1
      target "$layout, $n areas: $kind peak RSS / at $SMALL areas" \
        "$(ratio "${RSS[$layout.$kind.$n]}" "${RSS[$layout.$kind.$SMALL]}")" 1.1
    done
    if have "$layout.reset_busy.$n"; then
      target "$layout, $n areas: busy folder reset wall / quiet reset" \
        "$(ratio "${WALL[$layout.reset_busy.$n]}" "${WALL[$layout.reset.$n]}")" 1.05
    fi
  done
done
printf '\n%d seconds\n' $((SECONDS - started)) >&2
