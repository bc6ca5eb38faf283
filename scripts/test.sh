#!/usr/bin/env bash
# The whole test run: bootstrap, the Debug AddressSanitizer + UndefinedBehaviorSanitizer tree built
# with clang (so the fuzz targets share it), every test through ctest, a short fuzz run, then the
# concurrency tests under ThreadSanitizer (scripts/tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUOR_SANITIZE=ON -DQUOR_FUZZ=ON -DQUOR_BENCH=OFF >/dev/null
cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

QUOR_FUZZ_BUILD="$build" bash scripts/fuzz.sh "${QUOR_FUZZ_SECONDS:-5}"

# The concurrency tests once more under ThreadSanitizer, in a tree of their own.
bash scripts/tsan.sh
