#!/usr/bin/env bash
# W1 and W2 through the C++ layer, the raw C API (same SQLite build) and
# SQLiteCpp (Debian's, on the system's SQLite), from the release preset's
# build:
#   wall time: REPS alternated runs of every variant, each a fresh process,
#              the order rotating from one repetition to the next; medians;
#   instructions: one run of each variant under valgrind --tool=callgrind,
#              counting only its timed function, on a smaller file.
#
#   bash bench/cpp/run.sh [REPS] [W1_ROWS] [W2_ROWS] [CALLGRIND_ROWS]
#
# Defaults: 7 repetitions, W1 on 1,000,000 rows, W2 100,000 inserts,
# callgrind on 100,000 rows (W1) and inserts (W2).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
reps=${1:-7}
w1_rows=${2:-1000000}
w2_rows=${3:-100000}
cg_rows=${4:-100000}
bin=$root/build/release/bin
jobs=${QUINTERA_JOBS:-$(nproc)}

[ -f "$root/build/release/CMakeCache.txt" ] || cmake --preset release >/dev/null
targets="layer_bench SQLite3VB"
grep -q '^SQLiteCpp_DIR:PATH=.*-NOTFOUND' "$root/build/release/CMakeCache.txt" ||
  targets="$targets sqlitecpp_bench"
cmake --build "$root/build/release" -j "$jobs" --target $targets >/dev/null
cpp=""
[ -x "$bin/sqlitecpp_bench" ] && cpp=$bin/sqlitecpp_bench
[ -n "$cpp" ] || echo "SQLiteCpp not built (libsqlitecpp-dev missing): its variants are skipped"

work=$(mktemp -d /tmp/quintera-layer-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/layer_bench" make "$work/w1.db" "$w1_rows"
"$bin/layer_bench" make "$work/w1-small.db" "$cg_rows"

program() {  # the executable of a variant
  case $1 in *sqlitecpp) echo "$cpp" ;; *) echo "$bin/layer_bench" ;; esac
}
run() {  # VARIANT: one timed run, prints "<variant> <ms> <checksum>"
  case $1 in
    w1-*) "$(program "$1")" "$1" "$work/w1.db" ;;
    w2-*) "$(program "$1")" "$1" "$work/w2-$1.db" "$w2_rows" ;;
  esac
}

variants="w1-raw w1-layer w2-raw w2-layer"
[ -n "$cpp" ] && variants="w1-raw w1-layer w1-sqlitecpp w2-raw w2-layer w2-sqlitecpp"
set -- $variants
count=$#
: >"$work/times"
for ((r = 0; r < reps; r++)); do
  for ((i = 0; i < count; i++)); do
    k=$(( (i + r) % count + 1 ))
    run "${!k}" >>"$work/times"
  done
done
# Every variant of a workload must have read the same values.
for w in w1 w2; do
  sums=$(grep "^$w-" "$work/times" | awk '{print $3}' | sort -u | wc -l)
  [ "$sums" = 1 ] || { echo "$w: the variants' checksums differ"; grep "^$w-" "$work/times"; exit 1; }
done
median() { grep "^$1 " "$work/times" | awk '{print $2}' | sort -g |
  awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

instructions() {  # VARIANT FUNCTION
  local file=$work/w1-small.db rows=
  case $1 in w2-*) file=$work/cg-$1.db; rows=$cg_rows ;; esac
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.$1" \
      --toggle-collect="*$2*" "$(program "$1")" "$1" "$file" $rows 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
have_valgrind=0
command -v valgrind >/dev/null && have_valgrind=1

declare -A fn=([w1-raw]=RawSelectAll [w1-layer]=LayerSelectAll
  [w1-sqlitecpp]=CppSelectAll [w2-raw]=RawInserts [w2-layer]=LayerInserts
  [w2-sqlitecpp]=CppInserts)
declare -A ms ir
for v in $variants; do
  ms[$v]=$(median "$v")
  ir[$v]=0
  [ "$have_valgrind" = 1 ] && ir[$v]=$(instructions "$v" "${fn[$v]}")
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf "W1: %s rows (instructions: %s rows); W2: %s inserts (instructions: %s); %s repetitions\n" \
  "$w1_rows" "$cg_rows" "$w2_rows" "$cg_rows" "$reps"
printf "%-14s %12s %8s %16s %8s\n" variant "median ms" "x raw" instructions "x raw"
for v in $variants; do
  base=${v%%-*}-raw
  printf "%-14s %12.1f %8s %16s %8s\n" "$v" "${ms[$v]}" "$(ratio "${ms[$v]}" "${ms[$base]}")" \
    "${ir[$v]}" "$(ratio "${ir[$v]}" "${ir[$base]}")"
done
echo "goals: W1 layer <= 1.30x raw instructions and no slower than SQLiteCpp in wall time;"
echo "       W2 layer <= 1.20x raw instructions"
if [ -n "$cpp" ]; then
  printf "wall, layer / SQLiteCpp: W1 %s, W2 %s\n" \
    "$(ratio "${ms[w1-layer]}" "${ms[w1-sqlitecpp]}")" "$(ratio "${ms[w2-layer]}" "${ms[w2-sqlitecpp]}")"
fi
