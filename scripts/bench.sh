#!/usr/bin/env bash
# Release build of bench/, then every benchmark program; JSON results land in <tree>/bench-results.
# The tree is its own (build/bench): the demo's build/release keeps its options.
#
# `--once [TREE]` is the test run's check that every benchmark still runs: each program once with the
# fewest iterations, in TREE (a Release tree configured with QUOR_BENCH=ON, default build/bench). It
# fails when a program exits non-zero, a benchmark reports an error, a program reports no figure, or
# a summary says its anchors did not run. The figures of such a run mean nothing and are not kept.
set -euo pipefail
cd "$(dirname "$0")/.."

once=0
if [ "${1:-}" = --once ]; then
  once=1
  shift
fi
build="${1:-build/bench}"

if [ "$once" = 0 ] || [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/bootstrap.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF -DQUOR_BENCH=ON >/dev/null
fi
programs=()
for src in bench/*_bench.cpp; do programs+=("$(basename "$src" .cpp)"); done
cmake --build "$build" --target "${programs[@]}"

out="$build/bench-results"
mkdir -p "$out"
if [ "$once" = 0 ]; then
  for name in "${programs[@]}"; do
    echo "== $name"
    "$build/bench/$name" --benchmark_out="$out/$name.json" --benchmark_out_format=json
  done
  exit 0
fi

# One run of each program; a program's output is shown whole when it failed the check.
failed=()
for name in "${programs[@]}"; do
  log="$out/$name.once.log" json="$out/$name.once.json" why=""
  start=$SECONDS
  if ! "$build/bench/$name" --benchmark_min_time=0.000001 --benchmark_out="$json" \
    --benchmark_out_format=json >"$log" 2>&1; then
    why="exited with $?"
  elif grep -q '"error_occurred": true' "$json"; then
    why="a benchmark reported an error: $(grep -m1 '"error_message"' "$json" | sed 's/^ *//')"
  elif ! grep -q '"real_time"' "$json"; then
    why="no benchmark reported a figure"
  elif grep -q 'did not run' "$log"; then
    why="$(grep -m1 'did not run' "$log")"
  fi
  if [ -n "$why" ]; then
    cat "$log"
    echo "bench: $name: $why"
    failed+=("$name")
  else
    echo "bench: $name ran ($((SECONDS - start)) s)"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: FAILED: ${failed[*]}"
  exit 1
fi
echo "bench: every benchmark ran once"
