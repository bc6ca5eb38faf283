#!/usr/bin/env bash
# Runs every fuzz target on a copy of its seed corpus for the given seconds (default 10), as many at
# a time as there are cores.
# Uses the sanitizer tree of scripts/test.sh (build/test, or QUOR_FUZZ_BUILD) as it is configured; a
# missing tree is configured as test.sh does. Only the fuzz targets are built here.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
build="${QUOR_FUZZ_BUILD:-build/test}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "fuzz: no tree at $build: configuring it as scripts/test.sh does"
  bash scripts/bootstrap.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUOR_SANITIZE=ON -DQUOR_FUZZ=ON -DQUOR_BENCH=OFF >/dev/null
elif ! grep -q '^QUOR_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "fuzz: $build is configured without QUOR_FUZZ=ON; it is left as it is (use scripts/test.sh's tree)"
  exit 1
fi
targets=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzz\):.*/\1/p' | xargs)
[ -n "$targets" ] || { echo "fuzz: $build has no fuzz targets"; exit 1; }
echo "fuzz: building the fuzz targets of $build"
# shellcheck disable=SC2086  # one word per target
cmake --build "$build" --target $targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d /tmp/quor-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
# One target a core at a time: a target runs on one thread, and each keeps its full time.
jobs=$(nproc)
run_target() {
  local target=$1 name
  name=$(basename "$target")
  mkdir -p "$work/$name"
  seeds="fuzz/corpus/${name%_fuzz}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$name"/
  if "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    "$work/$name" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name for ${seconds}s: $(grep -E "stat::number_of_executed_units|Done" "$work/$name.log" | tr '\n' ' ')"
  else
    cat "$work/$name.log"
    echo "fuzz: $name FAILED"
    return 1
  fi
}
pids=()
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || { echo "fuzz: FAILED"; exit 1; }
echo "fuzz: ${#pids[@]} targets passed"
