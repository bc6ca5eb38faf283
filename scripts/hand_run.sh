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
  # The name is the user's folder and object namespace: a step in its place would make both of it.
  if [ $# -eq 0 ] || [ -z "$1" ] || [[ "$1" == *[=/]* ]] || [[ "$1" == -* ]]; then
    echo "host: a user's name first (letters, digits; no \"=\" or \"/\"), then the steps: host NAME STEP..." >&2
    return 2
  fi
  local name=$1
  shift
  mkdir -p -m 700 "$run/$name"
  QUOR_ROOT="$run/$name" QUOR_NAMESPACE="$name" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$run/objects}" \
    QUOR_QUORHOST="$b/service/core/Quorhost" "$b/testpeers/quor-host" "$b/client/libQuorlink.so" "$name" "$@"
}
