# Sourced by the scripts that time one set of bases in one folder: reads
# their NAME=VALUE arguments (anything else shows the script's head and
# ends it), builds the tool and the generator in Release, and writes N
# areas five folders below a new work folder that is removed at the end.
# Sets ROOT, BUILD, N, RUNS, ARLIMAT, GEN, WORK and DIR; $1 names the work
# folder.
for arg in "${BENCH_ARGS[@]}"; do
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

WORK=$(mktemp -d "${TMPDIR:-/tmp}/arlimat-bench-$1.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
DIR=$WORK/a/b/c/d/e
mkdir -p "$DIR"
"$GEN" "$DIR" "$N" 0
