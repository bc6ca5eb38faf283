#!/usr/bin/env bash
# The whole test run: bootstrap, the Debug AddressSanitizer + UndefinedBehaviorSanitizer tree built
# with clang (so the fuzz targets share it), every test through ctest, a short fuzz run, the suites
# that start the real programs in the optimized gcc tree (scripts/release_tests.sh), then the
# concurrency tests under ThreadSanitizer (scripts/tsan.sh). The time of each phase is printed at the
# end (scripts/ci_time.sh).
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
phase ctest ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

phase fuzz env QUOR_FUZZ_BUILD="$build" bash scripts/fuzz.sh "${QUOR_FUZZ_SECONDS:-5}"
phase release bash scripts/release_tests.sh
phase tsan bash scripts/tsan.sh
