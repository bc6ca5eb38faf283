#!/usr/bin/env bash
# Release build, then the system's main road: the loopback messenger servers with a user table of two
# friends, alice and bob; each user's host program loads libQuorlink.so, whose first call starts that
# user's own Quorhost, points it at the servers, logs in, lists friends and watches the other come
# online and go offline; then both log out. Before that, two hosts of one user share one service;
# then a game on the game-side API logs alice in through the bridge libQuorplay.so. Last, Halvorn
# runs as installed (the real bridge, library and Quorhost) against the loopback version service, on
# a virtual display when there is none: the window and a click on start that launches the stand-in
# game, then the maintenance and patch-needed replies.
# Everything runs in a private folder and object namespace; every process started here is stopped
# before the script ends, and the script checks that none is left.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=ON -DQUOR_BENCH=OFF >/dev/null
cmake --build "$build" --target Quorlink Quorhost testprog_quorlink_host Halvorn Quorplay testprog_bridge_game \
  quor-servers quor-host quor-user-table version_service testprog_fake_tpv \
  testprog_fake_engine testprog_fake_dll_register

bin="$PWD/$build"
root=$(mktemp -d /tmp/quor-demo.XXXXXX)
quorhost="$bin/service/core/Quorhost"
lib="$bin/client/libQuorlink.so"
servers_pid=""
version_pid=""
xvfb_pid=""
# Processes of this build still alive (zombies are already gone).
ours() { pgrep -U "$(id -u)" -r R,S,D,T -f "^($bin|$root)/" || true; }
stop_all() {
  exec 9>&- 2>/dev/null || true  # the servers end at the end of their input
  exec 8>&- 2>/dev/null || true  # and so does the version service
  if [ -n "$servers_pid" ]; then
    for _ in $(seq 50); do kill -0 "$servers_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$servers_pid" 2>/dev/null || true
  fi
  for pid in $(ours); do kill -KILL "$pid" 2>/dev/null || true; done
  [ -z "$version_pid" ] || kill -KILL "$version_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill -TERM "$xvfb_pid" 2>/dev/null || true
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
  "$host" "$lib" init=1 window set=greeting=hello pump=1=20000 >"$root/watcher.out" 2>&1 &
  watcher=$!
  for _ in $(seq 200); do grep -q 'call 0x8006' "$root/watcher.out" && break; sleep 0.05; done
  "$host" "$lib" init=2 get=greeting unload | grep 'call 0x8007'
  wait "$watcher"
  # No list is fetched for a user who is not logged in: the window hears of the second host alone.
  echo "   what the first host's window received (0x1011: the second host attached):"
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

echo "== 4. a game on the game-side API logs alice in through the bridge libQuorplay.so"
echo "   (the bridge finds libQuorlink.so by its setting here; the library starts alice's Quorhost)"
mkdir -m 700 "$root/game-alice"
QUOR_ROOT="$root/game-alice" QUOR_NAMESPACE="demo$$game" LD_LIBRARY_PATH="$bin/bridge" QUOR_QUORLINK="$lib" \
  timeout 120 "$bin/testprogs/bridge_game" init=1 window "$servers" "passport=$alice_passport" pump-until=0x1001 \
  logout >"$root/game.out" 2>&1 || true
sed 's/^/   /' "$root/game.out"

echo "== 5. stopping: the servers end, each Quorhost ends by itself once its host has gone"
exec 9>&-
for _ in $(seq 100); do kill -0 "$servers_pid" 2>/dev/null || break; sleep 0.1; done
for _ in $(seq 100); do [ -z "$(ours)" ] && break; sleep 0.1; done
if [ -n "$(ours)" ]; then echo "   still running, stopped now:"; ours | sed 's/^/   pid /'; else echo "   nothing of this build runs any more"; fi

echo "== 6. Halvorn as installed (the real bridge, library and Quorhost), the loopback version service"
echo "   (the launcher's calls are all answered inside the library: none of them starts the Quorhost)"
# The install: the launcher with the game manager beside it, the settings, the languages, the
# stand-in game and its registration program; the bridge, the library and the service side by side
# in lib/ (each finds the next beside itself). Programs are placed as links to the build's files.
inst="$root/halvorn"
mkdir -p "$inst/lib" "$inst/Language"
place() { ln "$1" "$2" 2>/dev/null || cp "$1" "$2"; }
place "$bin/launcher/Halvorn" "$inst/Halvorn"
place "$bin/bridge/libQuorplay.so" "$inst/lib/libQuorplay.so"
place "$(readlink -f "$lib")" "$inst/lib/libQuorlink.so"  # the file itself: the name is a link to its soname
place "$quorhost" "$inst/lib/Quorhost"
ln -s "$bin/testprogs/fake_tpv" "$inst/TPV"
ln -s "$bin/testprogs/fake_engine" "$inst/Engine"
ln -s "$bin/testprogs/fake_dll_register" "$inst/DllRegister"
printf '[LanguageList]\r\nLanguageCode0=ENG\r\nLanguageCode1=DEU\r\n' >"$inst/Language/Language.cfg"
printf '[Config]\r\nLanguageCode=ENG\r\n' >"$inst/Language/UserLanguage.cfg"
mkdir -m 700 "$root/records" "$root/launcher"
export QUOR_ROOT="$root/launcher" QUOR_NAMESPACE="demo$$launcher" QUOR_FAKE_RECORD_DIR="$root/records" \
  QUOR_FAKE_TPV_RECORD="$root/tpv.record"
unset QUOR_QUORHOST
shot="$bin/demo/halvorn.png"
showed_window="" started_game="" kept_game="" handed_patch=""
xdo() { xdotool "$@" 2>/dev/null; }
# The main window (727 x 486; the splash shares its title), waited for up to 90 s.
main_window() {
  for _ in $(seq 900); do
    for id in $(xdo search --onlyvisible --name '^Halvorn Vesped$'); do
      xdo getwindowgeometry --shell "$id" | grep -q '^WIDTH=727$' && { echo "$id"; return 0; }
    done
    kill -0 "$halvorn" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
halvorn_run() {  # version service reply
  mkfifo "$root/version.in.$1"
  "$bin/testpeers/version_service" "$1" <"$root/version.in.$1" >"$root/version.out" 2>&1 &
  version_pid=$!
  exec 8>"$root/version.in.$1"
  for _ in $(seq 100); do [ -s "$root/version.out" ] && break; sleep 0.05; done
  printf '[Settings]\r\nVersionServiceHost=%s\r\n' "$(head -n1 "$root/version.out")" >"$inst/Connect.cfg"
  (cd "$inst" && exec env LD_LIBRARY_PATH="$inst/lib" GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 "$inst/Halvorn" /BrastelPP:demo-passport /Server:7) \
    >"$root/halvorn.out" 2>&1 &
  halvorn=$!
}
halvorn_end() {
  for _ in $(seq 600); do kill -0 "$halvorn" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$halvorn" 2>/dev/null && echo "   Halvorn did not end by itself (a message box?): stopped"
  wait "$halvorn" && echo "   Halvorn ended with 0" || echo "   Halvorn ended with $?"
  sed 's/^/   Halvorn: /' "$root/halvorn.out"
  exec 8>&-
  wait "$version_pid" 2>/dev/null || true
  version_pid=""
}
# -noreset: the display stays up while xdotool comes and goes (a reset drops a connection arriving then).
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  Xvfb -displayfd 1 -screen 0 1024x768x24 -br -nolisten tcp -noreset >"$root/xvfb.out" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do grep -qx '[0-9]*' "$root/xvfb.out" 2>/dev/null && break; sleep 0.1; done
  export DISPLAY=":$(grep -x '[0-9]*' "$root/xvfb.out" | head -n1)"
  echo "   on a virtual display of its own ($DISPLAY)"
fi
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "   skipped: no display and no Xvfb, or no xdotool to click with"
else
  echo "   a. the version is current: the window, then a click on start"
  halvorn_run up-to-date
  if window=$(main_window); then
    showed_window=1
    mkdir -p "$(dirname "$shot")"
    import -window "$window" "$shot" 2>/dev/null && echo "   the window as it was: $shot"
    xdo mousemove --window "$window" 632 463 click 1
  fi
  halvorn_end
  if [ -e "$root/records/Engine.record" ]; then
    started_game=1
    echo "   the game started (its folder, then its command line): $(tr '\0' ' ' <"$root/records/Engine.record")"
  fi
  echo "   b. the service is in maintenance: start does nothing, Escape ends the launcher"
  rm -f "$root/records/"*
  halvorn_run maintenance
  if window=$(main_window); then
    xdo mousemove --window "$window" 632 463 click 1
    xdo windowfocus --sync "$window" key Escape  # closes the window without the quit question
  fi
  halvorn_end
  [ -e "$root/records/Engine.record" ] || { kept_game=1; echo "   the game did not start"; }
  echo "   c. a patch is needed: the address goes to the game manager (0x8015) and the launcher ends"
  halvorn_run patch
  halvorn_end
  if [ -e "$root/tpv.record" ]; then
    handed_patch=1
    echo "   the game manager started with: $(tr '\0' ' ' <"$root/tpv.record")"
  fi
fi
for _ in $(seq 100); do [ -z "$(ours)" ] && break; sleep 0.1; done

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
tell game "event 0x1001 handled=1 freed=1 again=0" "a game logged alice in through libQuorplay.so (its frame went back once)"
check() { if [ -n "$1" ]; then echo "   yes: $2"; else echo "   NO:  $2"; fi; }
check "$showed_window" "Halvorn showed its window after the version check (through the real bridge)"
check "$started_game" "a click on start launched the stand-in game"
check "$kept_game" "in maintenance the start button started nothing"
check "$handed_patch" "the patch address reached the stand-in game manager"
left=$(ours)
if [ -z "$left" ]; then echo "   no process of the demo is left"; else echo "   left behind: $left"; fi
