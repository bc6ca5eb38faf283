#!/usr/bin/env bash
# The whole test run: bootstrap, the Debug AddressSanitizer + UndefinedBehaviorSanitizer tree built
# with clang (so the fuzz targets share it), every test through ctest, a short fuzz run, the suites
# that start the real programs in the optimized gcc tree (scripts/release_tests.sh), every benchmark
# once in that tree (scripts/bench.sh --once), then the concurrency tests under ThreadSanitizer
# (scripts/tsan.sh). The time of each phase is printed at the end (scripts/ci_time.sh).
#
# The two later trees are built at the lowest priority while the phases before them run: the
# sanitizer tree's tests wait on processes and sockets most of the time and leave the cores idle,
# and so do the optimized tree's. Each phase that needs a tree first waits for its build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ci_time.sh

phase bootstrap bash scripts/bootstrap.sh
build=build/test
phase configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUOR_SANITIZE=ON -DQUOR_FUZZ=ON -DQUOR_BENCH=OFF >/dev/null
phase build cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Built in the background at the lowest priority; `await_build NAME` waits for NAME's build to end and
# shows its output when it failed. The build's session is a scheduling group of its own (the kernel's
# autogroups), which competes with each test's groups (every service starts a session) as an equal
# whatever its processes' nice: the group itself is put at nice 19 too, or on two cores the compilers
# hold the services' loops off for seconds.
background_build() {
  local name=$1
  shift
  setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec nice -n 19 "$@"' background "$@" \
    >"build/$name-build.log" 2>&1 &
  eval "build_pid_$name=$!"
}
await_build() {
  local name=$1 pid
  eval "pid=\$build_pid_$name"
  if wait "$pid"; then return 0; fi
  cat "build/$name-build.log"
  echo "$name: the build failed"
  return 1
}
# A build still running when the run ends (a phase failed) is stopped with all it started.
trap 'for pid in $(jobs -p); do kill -- -"$pid" 2>/dev/null || true; done; quor_phase_table' EXIT

background_build release bash scripts/release_tests.sh build
phase ctest ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

phase fuzz env QUOR_FUZZ_BUILD="$build" bash scripts/fuzz.sh "${QUOR_FUZZ_SECONDS:-5}"
phase release-build await_build release
background_build tsan bash scripts/tsan.sh build
export QUOR_REFERENCE_BUILD=$build  # every test source is built there
phase release bash scripts/release_tests.sh run
# Every benchmark once with the fewest iterations: a check that each runs and reports its figures.
phase bench bash scripts/bench.sh --once "${QUOR_RELEASE_BUILD:-build/release}"
phase tsan-build await_build tsan
phase tsan bash scripts/tsan.sh run
