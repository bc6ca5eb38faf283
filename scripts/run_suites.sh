# Sourced by release_tests.sh and tsan.sh: `run_suites LABEL BUILD LINE...` runs each line's gtest
# program of the tree BUILD on its filter ("<test target> <gtest filter>"), split into shards
# (gtest's own sharding), as many processes at a time as there are cores: most of these tests wait
# on other processes, so one at a time leaves the cores idle. A failed shard's output is printed
# whole; the others' in one line each. Returns non-zero when any shard failed.
#
# With QUOR_REFERENCE_BUILD (a tree of every test source), each filter must find the same tests in
# BUILD as there: a tree built of the test sources that test_files.sh found must lose none.
listed_tests() {
  "$1" --gtest_list_tests --gtest_filter="$2" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'
}
run_suites() {
  local label=$1 build=$2
  shift 2
  local jobs shards logs
  jobs=$(nproc)
  shards=$jobs
  logs=$(mktemp -d "/tmp/quor-$label-XXXXXX")
  local -a pids=() names=()
  local line target filter binary index
  for line in "$@"; do
    target="${line%% *}" filter="${line#* }"
    binary=$(find "$build" -name "$target" -type f -perm -u+x | head -n1)
    [ -n "$binary" ] || { echo "$label: $target: no such program in $build"; return 1; }
    if [ -n "${QUOR_REFERENCE_BUILD:-}" ]; then
      local reference
      reference=$(find "$QUOR_REFERENCE_BUILD" -name "$target" -type f -perm -u+x | head -n1)
      if [ -n "$reference" ] && ! diff <(listed_tests "$reference" "$filter") <(listed_tests "$binary" "$filter") \
        >"$logs/$target.missing"; then
        cat "$logs/$target.missing"
        echo "$label: $target ($filter) lacks tests that $QUOR_REFERENCE_BUILD has (<) or has others (>)"
        return 1
      fi
    fi
    echo "$label: $target ($filter) in $shards shards"
    for ((index = 0; index < shards; index++)); do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$index \
        "$binary" --gtest_filter="$filter" --gtest_brief=1 >"$logs/$target.$index.log" 2>&1 &
      pids+=($!)
      names+=("$target.$index")
    done
  done
  local failed=0 i
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "$label: ${names[$i]}: $(grep -E '^\[  PASSED  \]' "$logs/${names[$i]}.log" || echo passed)"
    else
      cat "$logs/${names[$i]}.log"
      echo "$label: ${names[$i]}: FAILED"
      failed=1
    fi
  done
  rm -rf "$logs"
  return "$failed"
}
