#!/usr/bin/env bash
# Times arlimat at hub scale against three floors (bench/floor.cc): the floor,
# which takes every path in its on-disk spelling, the design floor, which
# lists each folder once and opens the bases relative to it, as the name
# rules require, and the overlapped floor, the design floor's steps with 16
# threads reading ahead of them. Wall times are the best of several runs that alternate
# with the floors' in this one invocation, so that all see the same machine,
# and are given as ratios to the floors; system calls are counted by the
# kernel's system-call tracepoint through perf (by strace, a hundred times
# slower, where perf cannot), peak resident memory with /usr/bin/time.
#
#   bench/run.sh [NAME=VALUE...]     (or the same names in the environment)
#     LAYOUTS=one,spread          the bases in one folder, or in 1,000 leaf
#                                 folders five levels deep (spread), or in
#                                 10,000 (wide)
#     SIZES=20000,50000,200000    areas per set; a set of SMALL=5000 is
#                                 always measured too, as the base of the
#                                 flatness checks
#     RUNS=7 RUNS_BIG=5           timed runs per set; RUNS_BIG from 100,000
#                                 areas on
#     BUSY_SIZE=20000             the set also timed beside a busy folder
#                                 and with its folders dated ahead
#     SERIAL=0                    1: also the tool with --no-read-ahead
#     COLD=0                      1: the bases on an ext4 of their own on a
#                                 loop device with direct I/O, unmounted and
#                                 mounted before each timed run, so that no
#                                 page, inode or dentry cache survives; only
#                                 the design and overlapped floors and the
#                                 tool, no calls or memory, no set of SMALL;
#                                 needs root, loop devices and mount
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
SERIAL=${SERIAL:-0}
COLD=${COLD:-0}
IFS=, read -ra layouts <<<"${LAYOUTS:-one,spread}"
IFS=, read -ra sizes <<<"${SIZES:-20000,50000,200000}"
if [ "$COLD" = 1 ]; then
  mapfile -t sizes < <(printf '%s\n' "${sizes[@]}" | sort -gu)
  BUSY_SIZE=0
else
  mapfile -t sizes < <(printf '%s\n' "$SMALL" "${sizes[@]}" | sort -gu)
fi
for layout in "${layouts[@]}"; do
  case $layout in
    one | spread | wide) ;;
    *) echo "run.sh: unknown layout '$layout' (one, spread, wide)" >&2 && exit 2 ;;
  esac
done
if [ "$COLD" = 1 ]; then
  why=""
  if [ "$(id -u)" -ne 0 ]; then
    why="it needs root (loop device and mount)"
  fi
  if [ -n "$why" ]; then
    echo "run.sh: no cold mode here: $why" >&2
    exit 0
  fi
fi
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
if [ "$COLD" = 1 ]; then
  need losetup util-linux
  need mkfs.ext4 e2fsprogs
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DARLIMAT_BENCH=ON -DARLIMAT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target arlimat arlimat_bench_gen arlimat_bench_floor >/dev/null
ARLIMAT=$BUILD/arlimat
GEN=$BUILD/bench/arlimat_bench_gen
FLOOR=$BUILD/bench/arlimat_bench_floor

WORK=$(mktemp -d "${TMPDIR:-/tmp}/arlimat-bench.XXXXXX")
CHURN="" LOOP="" SETS=$WORK
cleanup() {
  [ -n "$CHURN" ] && kill "$CHURN" 2>/dev/null
  if [ -n "$LOOP" ]; then
    mountpoint -q "$SETS" && umount "$SETS"
    losetup -d "$LOOP"
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Cold, the sets lie on an ext4 of their own in a file image, through a loop
# device whose reads bypass the page cache below it (direct I/O); unmounting
# drops every cached page, inode and folder entry of that file system.
if [ "$COLD" = 1 ]; then
  total=0
  for n in "${sizes[@]}"; do total=$((total + n * ${#layouts[@]})); done
  # Each area: a data file of one 4 KiB block and an index file of none, two
  # inodes; -i 4096 gives an inode per 4 KiB of the image.
  mb=$((total * 16 / 1024 + 256))
  echo "cold: an image of $mb MB (sparse) for $total areas" >&2
  truncate -s "${mb}M" "$WORK/image"
  mkfs.ext4 -q -F -i 4096 "$WORK/image"
  SETS=$WORK/cold
  mkdir -p "$SETS"
  if ! LOOP=$(losetup -f --show --direct-io=on "$WORK/image" 2>"$WORK/why"); then
    LOOP=""
    echo "run.sh: no cold mode here: losetup refused: $(cat "$WORK/why")" >&2
    exit 0
  fi
  if ! mount "$LOOP" "$SETS" 2>"$WORK/why"; then
    echo "run.sh: no cold mode here: mount refused: $(cat "$WORK/why")" >&2
    exit 0
  fi
fi
remount() {
  [ "$COLD" = 1 ] || return 0
  umount "$SETS"
  mount "$LOOP" "$SETS"
}

# Every set of bases lies five folders below the work directory, so each
# lookup has folders on its way: $WORK/<layout><N> -> .../a/b/c/d/e/bases,
# and in the spread layouts five levels more to each base's folder.
dir_of() { echo "$SETS/$1$2/a/b/c/d/e"; }
gen_flags() {
  case $1 in
    spread) echo --spread ;;
    wide) echo --folders 10000 ;;
  esac
}
leaves() {  # layout n -> the folders that hold bases
  local dir
  dir=$(dir_of "$1" "$2")
  case $1 in
    one) echo "$dir/bases" ;;
    *) echo "$dir"/bases/*/*/*/*/* ;;
  esac
}
busy_dir() {  # layout n -> the folder that holds the first area
  case $1 in
    one) echo "$(dir_of "$1" "$2")/bases" ;;
    *) echo "$(dir_of "$1" "$2")/bases/d0/d0/d0/d0/d0" ;;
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
    reset* | serial)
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
  # Cold, the unmount writes them back and forgets every cached block.
  if [ "$COLD" = 1 ]; then remount; else sync; fi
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
    serial_report) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" -R --no-read-ahead ;;
    serial) SQUISH=$dir/squish.cfg "$@" "$ARLIMAT" --no-read-ahead ;;
    floor) "$@" "$FLOOR" "$dir/squish.cfg" "$dir/bases" "$dir/floor.log" ;;
    floor_report)
      "$@" "$FLOOR" --report "$dir/squish.cfg" "$dir/bases" "$dir/floor.log"
      ;;
    design) "$@" "$FLOOR" --design "$dir/squish.cfg" "$dir/floor.log" ;;
    design_report)
      "$@" "$FLOOR" --design --report "$dir/squish.cfg" "$dir/floor.log"
      ;;
    overlap) "$@" "$FLOOR" --overlap "$dir/squish.cfg" "$dir/floor.log" ;;
    overlap_report)
      "$@" "$FLOOR" --overlap --report "$dir/squish.cfg" "$dir/floor.log"
      ;;
  esac >/dev/null
}

# The processor time, user and system, of the shell's children so far, in
# seconds (times runs in this shell: in a subshell it would count the
# subshell's children).
cpu_now() {
  times >"$WORK/times"
  awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.3f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2]}' "$WORK/times"
}

time_once() {  # kind layout n -> appends µs per area to $WORK/wall.layout.kind.n
  prepare "$@"
  [ "$1" = reset_busy ] && start_churn "$(busy_dir "$2" "$3")"
  cpu_now >"$WORK/cpu0"
  local t0=$EPOCHREALTIME
  run "$@"
  local t1=$EPOCHREALTIME
  cpu_now >"$WORK/cpu1"
  local c0 c1
  c0=$(cat "$WORK/cpu0") c1=$(cat "$WORK/cpu1")
  [ "$1" = reset_busy ] && stop_churn
  awk -v a="$t0" -v b="$t1" -v n="$3" 'BEGIN {printf "%.3f\n", (b-a)*1e6/n}' \
    >>"$WORK/wall.$2.$1.$3"
  awk -v a="$c0" -v b="$c1" -v n="$3" 'BEGIN {printf "%.3f\n", (b-a)*1e6/n}' \
    >>"$WORK/cpu.$2.$1.$3"
}
best() { sort -g "$WORK/${4:-wall}.$2.$1.$3" | head -1; }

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
declare -A WALL CPU CALLS RSS
floors=(floor design overlap floor_report design_report overlap_report)
tools=(reset report)
[ "$SERIAL" = 1 ] && tools+=(serial serial_report)
[ "$COLD" = 1 ] && floors=(design overlap design_report overlap_report)
for layout in "${layouts[@]}"; do
  for n in "${sizes[@]}"; do
    echo "timing $layout, $n areas" >&2
    kinds=("${floors[@]:0:${#floors[@]}/2}" reset)
    [ "$SERIAL" = 1 ] && kinds+=(serial)
    [ "$n" = "$BUSY_SIZE" ] && kinds+=(reset_busy reset_future)
    kinds+=("${floors[@]:${#floors[@]}/2}" report)
    [ "$SERIAL" = 1 ] && kinds+=(serial_report)
    # Warm, a run of each first; cold, every run starts from nothing anyway.
    if [ "$COLD" != 1 ]; then
      for kind in "${kinds[@]}"; do run "$kind" "$layout" "$n"; done
    fi
    for ((i = 0; i < $(runs_for "$n"); i++)); do
      for kind in "${kinds[@]}"; do time_once "$kind" "$layout" "$n"; done
    done
    for kind in "${kinds[@]}"; do
      WALL[$layout.$kind.$n]=$(best "$kind" "$layout" "$n")
      CPU[$layout.$kind.$n]=$(best "$kind" "$layout" "$n" cpu)
    done
    [ "$COLD" = 1 ] && continue
    # Not in a subshell: each reset must see the configured set that the
    # last one left, or the next would find nothing to write.
    for kind in "${floors[@]}" "${tools[@]}"; do
      calls "$kind" "$layout" "$n" >"$WORK/value"
      CALLS[$layout.$kind.$n]=$(cat "$WORK/value")
    done
    for kind in "${tools[@]}"; do
      rss "$kind" "$layout" "$n" >"$WORK/value"
      RSS[$layout.$kind.$n]=$(cat "$WORK/value")
    done
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
have() { for key; do [ -n "${WALL[$key]:-}${CALLS[$key]:-}${RSS[$key]:-}" ] || return 1; done; }
describe() {
  case $1 in
    one) echo "one folder" ;;
    spread) echo "1,000 folders" ;;
    wide) echo "10,000 folders" ;;
  esac
}
cold_or_warm() { if [ "$COLD" = 1 ]; then echo cold; else echo warm; fi; }
for layout in "${layouts[@]}"; do
  for n in "${sizes[@]}"; do
    printf '\n%s, %d areas, %s: best of %d alternating runs\n' \
      "$(describe "$layout")" "$n" "$(cold_or_warm)" "$(runs_for "$n")"
    printf '%-20s %14s %10s %10s %11s %13s\n' run "wall µs/area" "to floor" \
      "to design" "to overlap" "cpu µs/area"
    for kind in floor design overlap reset serial reset_busy reset_future \
      floor_report design_report overlap_report report serial_report; do
      wall=${WALL[$layout.$kind.$n]:-}
      [ -n "$wall" ] || continue
      case $kind in
        *report) floor=floor_report design=design_report overlap=overlap_report ;;
        *) floor=floor design=design overlap=overlap ;;
      esac
      to_floor=-
      have "$layout.$floor.$n" && to_floor=$(ratio "$wall" "${WALL[$layout.$floor.$n]}")
      printf '%-20s %14s %10s %10s %11s %13s\n' "$kind" "$wall" "$to_floor" \
        "$(ratio "$wall" "${WALL[$layout.$design.$n]}")" \
        "$(ratio "$wall" "${WALL[$layout.$overlap.$n]}")" \
        "${CPU[$layout.$kind.$n]}"
    done
  done
done

columns() {  # label: a heading row with the sizes
  printf '%-28s' "$1"
  for n in "${sizes[@]}"; do printf ' %8s' "$n"; done
  echo
}
[ "$COLD" = 1 ] && layouts_counted=() || layouts_counted=("${layouts[@]}")
for layout in "${layouts_counted[@]}"; do
  echo
  columns "system calls per area, $layout"
  for kind in "${floors[@]}" "${tools[@]}"; do
    printf '%-28s' "$kind"
    for n in "${sizes[@]}"; do printf ' %8s' "${CALLS[$layout.$kind.$n]}"; done
    echo
  done
done
for layout in "${layouts_counted[@]}"; do
  echo
  columns "peak RSS KB, $layout"
  for kind in "${tools[@]}"; do
    printf '%-28s' "$kind"
    for n in "${sizes[@]}"; do printf ' %8s' "${RSS[$layout.$kind.$n]}"; done
    echo
  done
done

minus() { awk -v a="$1" -v b="$2" 'BEGIN {print a - b}'; }

# The checks of the one-folder layout at 5,000, 20,000 and 50,000 areas, as
# they always were.
check() {  # label value limit
  awk -v l="$1" -v v="$2" -v lim="$3" 'BEGIN {
    printf "%-48s %8.2f  (target <= %.2f)  %s\n", l, v, lim, (v <= lim) ? "ok" : "MISSED"}'
}
echo
MID=20000 LARGE=50000
if [ "$COLD" != 1 ]; then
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
        report) floor=floor_report design=design_report overlap=overlap_report serial=serial_report ;;
        *) floor=floor design=design overlap=overlap serial=serial ;;
      esac
      wall=${WALL[$layout.$kind.$n]}
      if [ "$COLD" = 1 ]; then
        limit=0.35
        [ "$kind" = report ] && limit=0.25
        target "cold, $layout, $n areas: $kind wall / design floor" \
          "$(ratio "$wall" "${WALL[$layout.$design.$n]}")" $limit
        target "cold, $layout, $n areas: $kind wall / overlapped floor" \
          "$(ratio "$wall" "${WALL[$layout.$overlap.$n]}")" 1.3
        continue
      fi
      limit=1.05
      [ "$layout" = wide ] && limit=1.1
      if have "$layout.$floor.$n" && [ "$layout" != wide ]; then
        target "$layout, $n areas: $kind wall / floor" \
          "$(ratio "$wall" "${WALL[$layout.$floor.$n]}")" $limit
      fi
      target "$layout, $n areas: $kind wall / design floor" \
        "$(ratio "$wall" "${WALL[$layout.$design.$n]}")" $limit
      target "$layout, $n areas: $kind system calls/area - design floor's" \
        "$(minus "${CALLS[$layout.$kind.$n]}" "${CALLS[$layout.$design.$n]}")" 0.1
      if have "$layout.$kind.$SMALL"; then
        target "$layout, $n areas: $kind peak RSS / at $SMALL areas" \
          "$(ratio "${RSS[$layout.$kind.$n]}" "${RSS[$layout.$kind.$SMALL]}")" 1.1
      fi
      if have "$layout.$serial.$n"; then
        target "$layout, $n areas: $kind processor time / --no-read-ahead" \
          "$(ratio "${CPU[$layout.$kind.$n]}" "${CPU[$layout.$serial.$n]}")" 1.6
      fi
    done
    if have "$layout.reset_busy.$n"; then
      target "$layout, $n areas: busy folder reset wall / quiet reset" \
        "$(ratio "${WALL[$layout.reset_busy.$n]}" "${WALL[$layout.reset.$n]}")" 1.05
    fi
  done
done
printf '\n%d seconds\n' $((SECONDS - started)) >&2
