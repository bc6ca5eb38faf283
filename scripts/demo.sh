#!/usr/bin/env bash
# Release build, then the system's main road: the loopback messenger servers with a user table of two
# friends, alice and bob; each user's host program loads libQuorlink.so, whose first call starts that
# user's own Quorhost, points it at the servers, logs in, lists friends and watches the other come
# online and go offline; then both log out. Before that, two hosts of one user share one service;
# after it, the launcher's start-up runs through the game-side API against the stand-in bridge.
# Everything runs in a private folder and object namespace; every process started here is stopped
# before the script ends, and the script checks that none is left.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=ON -DQUOR_BENCH=OFF >/dev/null
cmake --build "$build" --target Quorlink Quorhost testprog_quorlink_host Halvorn quor_fake_bridge \
  quor-servers quor-host quor-user-table

bin="$PWD/$build"
root=$(mktemp -d /tmp/quor-demo.XXXXXX)
quorhost="$bin/service/core/Quorhost"
lib="$bin/client/libQuorlink.so"
servers_pid=""
# Processes of this build still alive (zombies are already gone).
ours() { pgrep -U "$(id -u)" -r R,S,D,T -f "^$bin/" || true; }
stop_all() {
  exec 9>&- 2>/dev/null || true  # the servers end at the end of their input
  if [ -n "$servers_pid" ]; then
    for _ in $(seq 50); do kill -0 "$servers_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$servers_pid" 2>/dev/null || true
  fi
  for pid in $(ours); do kill -KILL "$pid" 2>/dev/null || true; done
  [ -n "${QUOR_DEMO_KEEP:-}" ] || rm -rf "$root"
}
trap stop_all EXIT
mkdir -m 700 "$root/run"
export XDG_RUNTIME_DIR="$root/run" QUOR_QUORHOST="$quorhost"

echo "== 1. two hosts of one user: the first call starts Quorhost, the second host attaches to it"
(
  export QUOR_ROOT="$root/shared" QUOR_NAMESPACE="demo$$"
  mkdir -m 700 "$QUOR_ROOT"
  host="$bin/testprogs/quorlink_host"
  "$host" "$lib" init=1 window set=greeting=hello pump=2=20000 >"$root/watcher.out" 2>&1 &
  watcher=$!
  for _ in $(seq 200); do grep -q 'call 0x8006' "$root/watcher.out" && break; sleep 0.05; done
  "$host" "$lib" init=2 get=greeting unload | grep 'call 0x8007'
  wait "$watcher"
  echo "   what the first host's window received (0x1003: its guild list refreshed, 0x1011: the second host attached):"
  grep '^post' "$root/watcher.out" | sed 's/^/   /'
)

echo "== 2. the messenger servers on loopback, with alice and bob friends of each other"
ticket() { printf '%s' "$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"; }
alice_passport="QS12:demo:0:1:$(ticket)"
bob_passport="QS12:demo:0:2:$(ticket)"
mkdir -m 700 "$root/servers"
# Digests only: the table keeps no password or passport in the clear.
"$bin/testpeers/quor-user-table" "$root/servers/users.txt" \
  "user=1,alice,$(ticket),Alice" "user=2,bob,$(ticket),Bob" \
  "passport=alice,$alice_passport" "passport=bob,$bob_passport" "friends=alice,bob"
printf 'users users.txt\ndata data\n' >"$root/servers/servers.cfg"
mkfifo "$root/servers/control"
"$bin/testpeers/quor-servers" "$root/servers/servers.cfg" <"$root/servers/control" >"$root/servers/listen.out" 2>&1 &
servers_pid=$!
exec 9>"$root/servers/control"
for _ in $(seq 100); do grep -q '^channel' "$root/servers/listen.out" && break; sleep 0.05; done
sed 's/^/   /' "$root/servers/listen.out"
port=$(awk '$1 == "login" { split($2, a, ":"); print a[2] }' "$root/servers/listen.out")
[ -n "$port" ] || { echo "the servers did not start"; exit 1; }

echo "== 3. alice and bob, each with a host and a Quorhost of their own (own folder and namespace)"
echo "   alice logs in first; bob logs in, logs out, comes back; then alice logs out, then bob"
run_host() {  # name, steps...
  local name=$1
  shift
  mkdir -m 700 "$root/$name"
  QUOR_ROOT="$root/$name" QUOR_NAMESPACE="demo$$$name" \
    timeout 180 "$bin/testpeers/quor-host" "$lib" "$name" "$@" >"$root/$name.out" 2>&1 || true
}
flag() { printf '%s' "$root/$1"; }
# Until no Quorhost of that object namespace runs (60 s at most).
service_gone() {
  for _ in $(seq 600); do
    local left=0
    for pid in $(pgrep -f "^$quorhost" || true); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "QUOR_NAMESPACE=$1" && left=1
    done
    [ "$left" = 0 ] && return 0
    sleep 0.1
  done
}
servers="servers=1:127.0.0.1:$port"
run_host alice init=1 window "$servers" "passport=$alice_passport" wait=online friends \
  "touch=$(flag alice-in)" wait=friend-online=bob=10000 "touch=$(flag alice-saw-bob)" \
  wait=friend-offline=bob=10000 "touch=$(flag alice-saw-bob-go)" wait=friend-online=bob=10000 \
  "wait-file=$(flag bob-back)=60000" logout &
alice=$!
# Bob's logout ends his Quorhost; the fresh one his next login starts is told the servers again.
run_host bob "wait-file=$(flag alice-in)=60000" init=1 window "$servers" "passport=$bob_passport" wait=online \
  friends wait=friend-online=alice=10000 "wait-file=$(flag alice-saw-bob)=60000" logout "touch=$(flag bob-out)" \
  "wait-file=$(flag alice-saw-bob-go)=60000" "wait-file=$(flag bob-service-gone)=60000" "$servers" \
  "passport=$bob_passport" wait=online=30000 wait=friend-online=alice=10000 "touch=$(flag bob-back)" \
  wait=friend-offline=alice=10000 logout &
bob=$!
( for _ in $(seq 600); do [ -e "$(flag bob-out)" ] && break; sleep 0.1; done
  service_gone "demo$$bob" && touch "$(flag bob-service-gone)" ) &
wait "$alice" "$bob"
# The Quorhosts the libraries started keep what they inherited: a file, not a pipe to wait on.
sed 's/^/   /' "$root/alice.out" "$root/bob.out"

echo "== 4. stopping: the servers end, each Quorhost ends by itself once its host has gone"
exec 9>&-
for _ in $(seq 100); do kill -0 "$servers_pid" 2>/dev/null || break; sleep 0.1; done
for _ in $(seq 100); do [ -z "$(ours)" ] && break; sleep 0.1; done
if [ -n "$(ours)" ]; then echo "   still running, stopped now:"; ours | sed 's/^/   pid /'; else echo "   nothing of this build runs any more"; fi

echo "== 5. Halvorn's start-up through the game-side API, against the stand-in bridge (no display)"
mkdir -p "$root/game"
(cd "$root/game" && env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH="$bin/fake_bridge" \
  QUOR_ROOT="$root/shared" QUOR_NAMESPACE="demo$$" \
  QUOR_FAKE_BRIDGE_LOG="$root/bridge.log" QUOR_FAKE_BRIDGE_SUCCEED=1 QUOR_FAKE_BRIDGE_TPV_INSTALLED=1 \
  "$bin/launcher/Halvorn" && echo "   Halvorn ended with 0" || echo "   Halvorn ended with $?")
echo "   the bridge's log of the launcher's calls:"
sed 's/^/   /' "$root/bridge.log"

echo "== what the demo showed"
said() { grep -q -- "$2" "$root/$1.out"; }
tell() {  # name, text to find, what it shows
  if said "$1" "$2"; then echo "   yes: $3"; else echo "   NO:  $3"; fi
}
tell alice "logged in (event 0x1001" "alice logged in through her own Quorhost"
tell bob "logged in (event 0x1001" "bob logged in through his own Quorhost"
tell alice "the friend list is ready" "alice's host was told her friend list is ready (0x1003)"
tell alice "friend bob is online" "alice saw bob come online"
tell bob "friend alice is online" "bob saw alice online"
tell alice "friend bob is offline" "alice saw bob go offline when he logged out"
tell bob "friend alice is offline" "bob saw alice go offline when she logged out"
tell alice "log out (0x110E): result 1" "alice logged out (her library let go of her Quorhost)"
tell bob "log out (0x110E): result 1" "bob logged out (his library let go of his Quorhost)"
left=$(ours)
if [ -z "$left" ]; then echo "   no process of the demo is left"; else echo "   left behind: $left"; fi
