#!/usr/bin/env bash
# The suites that start the real programs once more, in the demo's optimized gcc tree (build/release):
# faults that only an optimized build shows (an iterator kept across an erase, a read of an
# uninitialized value that -O0 happens to zero) slip through the sanitizer trees. Each line is
# "<test target> <gtest filter>"; the tree builds only the test sources that hold them
# (scripts/test_files.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# `build` configures and builds the tree only, `run` runs the suites of a built tree; no argument, both.
mode="${1:-all}"

suites=(
  "testpeers_host_tests *"
  "service_net_tests MessengerQuorhostTest.*:HostCallsTest.*:MessengerLoginTest.*:ReportLoginTest.*"
  "service_core_tests QuorhostTest.*:ServiceLifecycleTest.*"
)

build="${QUOR_RELEASE_BUILD:-build/release}"
if [ "$mode" != run ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=ON -DQUOR_BENCH=ON -DQUOR_TEST_FILES="$(bash scripts/test_files.sh "${suites[@]}" | paste -sd ";")" >/dev/null
  targets=()
  for line in "${suites[@]}"; do targets+=("${line%% *}"); done
  # The benchmark programs too: the test run checks in this tree that each still runs (scripts/bench.sh --once).
  for src in bench/*_bench.cpp; do targets+=("$(basename "$src" .cpp)"); done
  cmake --build "$build" --target "${targets[@]}"
fi
[ "$mode" != build ] || exit 0

source scripts/run_suites.sh
if run_suites release "$build" "${suites[@]}"; then echo "release: all suites passed"; else echo "release: FAILED"; exit 1; fi
