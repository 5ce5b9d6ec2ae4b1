#!/usr/bin/env bash
# Read plus solve time of the netlib and miplib3 test sets through the library against the clp and cbc programs
# on the same files, per set and, with -v, per instance. Usage: bench/engine_vs_cli.sh [-v] [build-dir] (the library
# must be built there).
set -euo pipefail
cd "$(dirname "$0")/.."
verbose=0
if [ "${1:-}" = -v ]; then verbose=1; shift; fi
build=${1:-build/dev}
data=${QVX_TESTDATA_DIR:-tests/data}
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
driver=$build/engine_solve_files
g++ -O2 -std=c++17 -Isrc/libquorvex/include bench/engine_solve_files.cpp -L"$build/src/libquorvex" -lquorvex \
    -Wl,-rpath,"$PWD/$build/src/libquorvex" -o "$driver"

now() { date +%s.%N; }
cli_time() {  # program, arguments after the file, file
  local start end
  start=$(now)
  $1 "$3" $2 >/dev/null 2>&1
  end=$(now)
  echo "$end - $start" | bc -l
}

for set in netlib miplib3; do
  files=("$data"/$set/*.mps.gz)
  if [ $set = netlib ]; then program=clp args="-dualsimplex -quit"; else program=cbc args="-solve -quit"; fi
  ref=0
  declare -A cli=()
  for f in "${files[@]}"; do
    cli[$f]=$(cli_time $program "$args" "$f")
    ref=$(echo "$ref + ${cli[$f]}" | bc -l)
  done
  report=$("$driver" "${files[@]}")
  if [ $verbose = 1 ]; then
    while read -r f _ _ _ _ _ _ seconds _; do
      [ -n "${cli[$f]:-}" ] || continue
      printf "  %-24s library %8.3f s   %s %8.3f s   ratio %.2f\n" "$(basename "$f")" "$seconds" $program \
             "${cli[$f]}" "$(echo "$seconds / ${cli[$f]}" | bc -l)"
    done <<<"$report"
  fi
  ours=$(awk '/^total/ {print $2}' <<<"$report")
  printf "%-8s library %8.3f s   %s %8.3f s   ratio %.2f\n" $set "$ours" $program "$ref" "$(echo "$ours / $ref" | bc -l)"
  unset cli
done
