#!/usr/bin/env bash
# Release build of bench/, then every benchmark program; JSON results land in build/bench/bench-results.
# The tree is its own: the demo's build/release keeps its options.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF -DQUOR_BENCH=ON >/dev/null
cmake --build "$build"
out="$build/bench-results"
mkdir -p "$out"
for prog in "$build"/bench/*_bench; do
  [ -x "$prog" ] || continue
  name=$(basename "$prog")
  echo "== $name"
  "$prog" --benchmark_out="$out/$name.json" --benchmark_out_format=json
done
