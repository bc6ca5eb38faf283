#!/usr/bin/env bash
# Release build, then what the system can show so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF -DQUOR_BENCH=ON >/dev/null
cmake --build "$build"

echo "== built libraries"
find "$build" -name 'lib*.a' -printf '  %f\n' | sort
echo "== UTF-8 -> UTF-16 conversion beside iconv (Release)"
"$build/bench/text_bench" --benchmark_min_time=0.05 2>/dev/null | grep -E '^BM_'
echo
echo "Not built yet: the client library (libQuorlink.so), the service (Quorhost), the launcher (Halvorn),"
echo "the bridge (libQuorplay.so) and the loopback peers; see README.md for what works so far."
