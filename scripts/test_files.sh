#!/usr/bin/env bash
# test_files.sh LINE...: for lines "<test target> <gtest filter>" (as tsan.sh and release_tests.sh
# list them), the paths from the top of the *_test.cpp files of each target's folder
# (service_net_tests: service/net/) that declare a test whose "Suite.Test" name the filter (patterns
# joined by ":", with * and ?) matches, one per line. The optimized and race-detector trees build only these into their
# test programs; run_suites.sh checks that each filter finds as many tests there as in the
# sanitizer tree, which has them all.
set -euo pipefail
cd "$(dirname "$0")/.."
for line in "$@"; do
  target="${line%% *}" filter="${line#* }"
  folder="${target%_tests}"
  folder="${folder//_//}"
  git ls-files "$folder/*_test.cpp" | xargs -r grep -HoE '^\s*(TYPED_)?TEST(_F|_P)?\(\s*\w+\s*,\s*\w+' |
    sed -E 's/^([^:]*):\s*[A-Z_]+\(\s*(\w+)\s*,\s*(\w+)$/\1 \2.\3/' |
    awk -v filter="$filter" '
      BEGIN {
        count = split(filter, patterns, ":")
        for (p = 1; p <= count; p++) {
          re = patterns[p]
          gsub(/\./, "\\.", re); gsub(/\*/, ".*", re); gsub(/\?/, ".", re)
          res[p] = "^" re "$"
        }
      }
      { for (i = 1; i <= count; i++) if ($2 ~ res[i]) { print $1; break } }'
done | sort -u
