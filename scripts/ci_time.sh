# Sourced by the CI scripts: `phase NAME COMMAND...` runs one phase of the run and records how long it
# took; the table of every phase is printed when the script ends, passed or failed, so each run shows
# where its time went.
quor_phases=()
quor_run_start=$SECONDS

phase() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "== $name"
  "$@" || rc=$?
  quor_phases+=("$(printf '%-14s %5d s%s' "$name" $((SECONDS - start)) "$([ "$rc" -eq 0 ] || echo "  (failed: $rc)")")")
  return "$rc"
}

quor_phase_table() {
  [ ${#quor_phases[@]} -gt 0 ] || return 0
  echo "== time of each phase"
  printf '   %s\n' "${quor_phases[@]}"
  printf '   %-14s %5d s\n' "total" $((SECONDS - quor_run_start))
}
trap quor_phase_table EXIT
