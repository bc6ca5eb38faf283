# Sourced by each terminal of a run by hand (README.md, "Run it by hand"):
#
#   source scripts/hand_run.sh          # the run of this build, made at the first source
#   QUOR_NEW_RUN=1 source scripts/hand_run.sh   # a fresh one
#
# Sets b (the build: build/release, or QUOR_BUILD) and run (this run's folder, the same in every
# terminal that sources this file), and defines
#   port ROLE        the port the servers print for ROLE (login, session, stat, channel)
#   host NAME STEP...  quor-host for the user NAME, with a folder and an object namespace of its own
# Everything stays on 127.0.0.1.
b=${QUOR_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/release}
if [ -n "${QUOR_NEW_RUN:-}" ] || [ ! -d "$(cat "$b/hand-run" 2>/dev/null)" ]; then
  run=$(mktemp -d /tmp/quor-run.XXXXXX)
  mkdir -m 700 "$run/objects"
  printf '%s\n' "$run" >"$b/hand-run"
else
  run=$(cat "$b/hand-run")
fi
export b run
echo "build $b, run $run"

port() { awk -v role="$1" '$1 == role { split($2, a, ":"); print a[2] }' "$run/servers.out"; }
host() {
  local name=$1
  shift
  mkdir -p -m 700 "$run/$name"
  QUOR_ROOT="$run/$name" QUOR_NAMESPACE="$name" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$run/objects}" \
    QUOR_QUORHOST="$b/service/core/Quorhost" "$b/testpeers/quor-host" "$b/client/libQuorlink.so" "$name" "$@"
}
