#!/usr/bin/env bash
# Release build, then the system's main road as far as it goes today: two host programs load
# libQuorlink.so as games do; the first call starts Quorhost, both attach to it, one host's windows
# receive the events the other's arrival causes, the values one host stores are read by the other,
# and the service ends by itself after the last host leaves. Then the launcher's start-up runs
# through the game-side API against the stand-in bridge. Everything runs in a private folder and
# object namespace; every process started here is stopped before the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=ON -DQUOR_BENCH=OFF >/dev/null
cmake --build "$build" --target Quorlink Quorhost testprog_quorlink_host Halvorn quor_fake_bridge

root=$(mktemp -d /tmp/quor-demo.XXXXXX)
quorhost="$PWD/$build/service/core/Quorhost"
stop_all() {
  pkill -KILL -U "$(id -u)" -f "^$quorhost" 2>/dev/null || true
  rm -rf "$root"
}
trap stop_all EXIT
mkdir -m 700 "$root/run"
export QUOR_ROOT="$root" QUOR_NAMESPACE="demo$$" XDG_RUNTIME_DIR="$root/run" QUOR_QUORHOST="$quorhost"
lib="$PWD/$build/client/libQuorlink.so"
host="$PWD/$build/testprogs/quorlink_host"
halvorn="$PWD/$build/launcher/Halvorn"
bridge="$PWD/$build/fake_bridge"

echo "== a host with two windows calls through libQuorlink.so, which starts Quorhost"
"$host" "$lib" init=1 window window set=greeting=hello pump=4=20000 >"$root/watcher.out" 2>&1 &
watcher=$!
for _ in $(seq 200); do grep -q 'call 0x8006' "$root/watcher.out" && break; sleep 0.05; done
echo "== a second host attaches to the same service and reads what the first stored"
"$host" "$lib" init=2 get=greeting unload
wait "$watcher"
echo "== what the first host saw, posted to both windows: its guild list refreshed after the attach, then the events of the second host's arrival"
cat "$root/watcher.out"

echo "== Quorhost ends by itself once no host is attached"
for _ in $(seq 100); do pgrep -U "$(id -u)" -f "^$quorhost" >/dev/null || break; sleep 0.1; done
if pgrep -U "$(id -u)" -f "^$quorhost" >/dev/null; then echo "Quorhost still runs: stopping it"; else echo "Quorhost has ended"; fi

echo "== Halvorn's start-up through the game-side API, against the stand-in bridge (no display)"
mkdir -p "$root/game"
(cd "$root/game" && env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH="$bridge" \
  QUOR_FAKE_BRIDGE_LOG="$root/bridge.log" QUOR_FAKE_BRIDGE_SUCCEED=1 QUOR_FAKE_BRIDGE_TPV_INSTALLED=1 \
  "$halvorn" && echo "Halvorn ended with 0" || echo "Halvorn ended with $?")
echo "== the bridge's log of the launcher's calls"
cat "$root/bridge.log"
