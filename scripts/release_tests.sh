#!/usr/bin/env bash
# The suites that start the real programs once more, in the demo's optimized gcc tree (build/release):
# faults that only an optimized build shows (an iterator kept across an erase, a read of an
# uninitialized value that -O0 happens to zero) slip through the sanitizer trees. Each line is
# "<test target> <gtest filter>".
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(
  "testpeers_host_tests *"
  "service_net_tests MessengerQuorhostTest.*:HostCallsTest.*:MessengerLoginTest.*:ReportLoginTest.*"
  "service_core_tests QuorhostTest.*:ServiceLifecycleTest.*"
)

build="${QUOR_RELEASE_BUILD:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=ON -DQUOR_BENCH=OFF >/dev/null
targets=()
for line in "${suites[@]}"; do targets+=("${line%% *}"); done
cmake --build "$build" --target "${targets[@]}"

failed=0
for line in "${suites[@]}"; do
  target="${line%% *}" filter="${line#* }"
  binary=$(find "$build" -name "$target" -type f -perm -u+x | head -n1)
  echo "release: $target ($filter)"
  "$binary" --gtest_filter="$filter" --gtest_brief=1 || failed=1
done
[ "$failed" -eq 0 ] && echo "release: all suites passed" || { echo "release: FAILED"; exit 1; }
