#!/usr/bin/env bash
# Read plus solve time of the netlib and miplib3 test sets through the library against the clp and cbc programs
# on the same files. Usage: bench/engine_vs_cli.sh [build-dir] (the library must be built there).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
data=${QVX_TESTDATA_DIR:-../shared/testdata}
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
driver=$build/engine_solve_files
g++ -O2 -std=c++17 -Isrc/libquorvex/include bench/engine_solve_files.cpp -L"$build/src/libquorvex" -lquorvex \
    -Wl,-rpath,"$PWD/$build/src/libquorvex" -o "$driver"

now() { date +%s.%N; }
cli_time() {  # program, arguments after the file, files...
  local program=$1 args=$2; shift 2
  local start end
  start=$(now)
  for f in "$@"; do $program "$f" $args >/dev/null 2>&1; done
  end=$(now)
  echo "$end - $start" | bc -l
}

for set in netlib miplib3; do
  files=("$data"/$set/*.mps.gz)
  if [ $set = netlib ]; then ref=$(cli_time clp "-dualsimplex -quit" "${files[@]}"); name=clp
  else ref=$(cli_time cbc "-solve -quit" "${files[@]}"); name=cbc; fi
  ours=$("$driver" "${files[@]}" | tee /dev/stderr | awk '/^total/ {print $2}')
  printf "%-8s library %8.3f s   %s %8.3f s   ratio %.2f\n" $set "$ours" $name "$ref" "$(echo "$ours / $ref" | bc -l)"
done
