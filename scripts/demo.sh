#!/usr/bin/env bash
# Release build, then the system's main road: the loopback messenger servers with a user table of two
# friends, alice and bob, members of one guild; each user's host program loads libQuorlink.so, whose
# login starts that user's own Quorhost, points it at the servers, logs in, lists friends and
# watches the other come online and go offline; then both log out. Then they meet again: a chat both
# ways, a file from bob with its progress, a whiteboard in their chat, a chat room, their guild's
# presence and its channel, a note. Before all that, two hosts of one user share one service; after
# it, a game on the game-side API logs alice in through the bridge libQuorplay.so. Last, Halvorn
# runs as installed (the real bridge, library and Quorhost) against the loopback version service, on
# a virtual display when there is none: the window and a click on start that launches the stand-in
# game, then the maintenance and patch-needed replies.
# Everything runs in a private folder and object namespace; every process started here is stopped
# before the script ends, and the script checks that none is left. Only what it started itself is
# counted and stopped: programs of the same build a run by hand started beside it are left alone.
# It ends with a yes/no list of what it showed and exits 1 when a line is "NO".
set -euo pipefail
case "${1:-}" in
  "") ;;
  -h | --help)
    echo "usage: bash scripts/demo.sh [--help]"
    sed -n '2,/^# It ends with/s/^# \{0,1\}//p' "$0"
    echo
    echo "QUOR_DEMO_KEEP=1 keeps the run's folder (/tmp/quor-demo.*); the hosts' whole logs stay in"
    echo "build/release/demo/ either way."
    echo "Exit codes: 0 when every line of the list is \"yes\", 1 when one is \"NO\", other values when the"
    echo "build or a step before the list failed."
    exit 0
    ;;
  *) echo "demo.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=build/release
echo "== building the Release tree in $build: the first build compiles everything the demo runs (about"
echo "   16 minutes on 2 cores, a few on 8), a later one only what changed"
built_at=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=ON -DQUOR_BENCH=OFF >/dev/null
cmake --build "$build" --target Quorlink Quorhost testprog_quorlink_host Halvorn Quorplay testprog_bridge_game \
  quor-servers quor-host quor-user-table version_service testprog_fake_tpv \
  testprog_fake_engine testprog_fake_dll_register
echo "   built in $((SECONDS - built_at)) s"
SECONDS=0

bin="$PWD/$build"
root=$(mktemp -d /tmp/quor-demo.XXXXXX)
quorhost="$bin/service/core/Quorhost"
lib="$bin/client/libQuorlink.so"
servers_pid=""
version_pid=""
xvfb_pid=""
# Every process started from here on carries this mark in its environment, the Quorhosts the
# library starts in sessions of their own too.
export QUOR_DEMO_RUN="$root"
# The demo's processes still alive (zombies are already gone): programs of this build or of its
# install that carry the demo's mark. A program of the same build that a run by hand started has
# none, and is not the demo's to count or stop.
ours() {
  local pid
  for pid in $(pgrep -U "$(id -u)" -r R,S,D,T -f "^($bin|$root)/" || true); do
    # A process that ends between the listing and the read is gone: the shell's own redirection
    # error is silenced with it.
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "QUOR_DEMO_RUN=$root" && echo "$pid"
  done
  return 0
}
stop_all() {
  exec 8>&- 2>/dev/null || true  # the version service ends at the end of its input
  if [ -n "$servers_pid" ]; then
    kill -TERM "$servers_pid" 2>/dev/null || true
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

echo "== 1. two hosts of one user: the first login starts Quorhost, the second host attaches to it"
(
  export QUOR_ROOT="$root/shared" QUOR_NAMESPACE="demo$$"
  mkdir -m 700 "$QUOR_ROOT"
  host="$bin/testprogs/quorlink_host"
  # A host's passport login starts the service; its login server is a loopback port nothing listens
  # on, as this part only shares the service.
  "$host" "$lib" init=1 window login-server=1 passport set=greeting=hello pump-code=0x1011=1=20000 >"$root/watcher.out" 2>&1 &
  watcher=$!
  for _ in $(seq 200); do grep -q 'call 0x8006' "$root/watcher.out" && break; sleep 0.05; done
  # Its own login is refused while the first one's is under way: the library says so on standard
  # error, kept here with the rest of what it said.
  "$host" "$lib" init=2 login-server=1 passport get=greeting unload >"$root/second.out" 2>&1 || true
  grep 'call 0x8007' "$root/second.out" || true
  echo "   the second host's own login (0x110C), refused while the first one's is under way:"
  grep '^quorlink: ' "$root/second.out" | sed 's/^/   /' || true
  wait "$watcher"
  # No list is fetched for a user who is not logged in: the window hears of the second host, and of
  # its own login's end (0x1003, 0x1002) when nobody answered it.
  echo "   what the first host's window received (0x1011: the second host attached):"
  grep '^post' "$root/watcher.out" | sed 's/^/   /'
)

echo "== 2. the messenger servers on loopback, with alice and bob friends of each other and members of a guild"
ticket() { printf '%s' "$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"; }
alice_passport="QS12:demo:0:1:$(ticket)"
bob_passport="QS12:demo:0:2:$(ticket)"
mkdir -m 700 "$root/servers"
# Digests only: the table keeps no password or passport in the clear. The guild is of the hosts'
# game in the meeting (4.): game 1 of the US locale, whose system lines are in English (the default
# locale's are in Korean); a game's code is its locale's above its number.
english=0x200
guild_game=$(((english << 16) | 1))
"$bin/testpeers/quor-user-table" "$root/servers/users.txt" \
  "user=1,alice,$(ticket),Alice" "user=2,bob,$(ticket),Bob" \
  "passport=alice,$alice_passport" "passport=bob,$bob_passport" "friends=alice,bob" "guild=5,$guild_game,Knights,alice,bob"
printf 'users users.txt\ndata data\n' >"$root/servers/servers.cfg"
# They serve until they are stopped (SIGTERM): nothing writes control lines to them here.
"$bin/testpeers/quor-servers" "$root/servers/servers.cfg" </dev/null >"$root/servers/listen.out" 2>&1 &
servers_pid=$!
for _ in $(seq 100); do grep -q '^channel' "$root/servers/listen.out" && break; sleep 0.05; done
sed 's/^/   /' "$root/servers/listen.out"
role() { awk -v role="$1" '$1 == role { print $2 }' "$root/servers/listen.out"; }
port=$(role login | cut -d: -f2)
[ -n "$port" ] || { echo "the servers did not start"; exit 1; }
session_server=$(role session)
servers="servers=1:127.0.0.1:$port"
# The login server, the stat server (guild presence) and the channel server.
all_servers="servers=1:$(role login),3:$(role stat),6:$(role channel)"

run_host() {  # log, name, steps...: the host's lines go to the log, in the order written
  local log=$1 name=$2
  shift 2
  mkdir -p -m 700 "$root/$name"
  QUOR_ROOT="$root/$name" QUOR_NAMESPACE="demo$$$name" \
    timeout 150 "$bin/testpeers/quor-host" "$lib" "$name" "$@" >>"$root/$log.out" 2>&1 || true
}
# What the hosts' state polls and the events' older forms said is left out of the display; the
# whole logs are kept in $bin/demo.
plumbing=': (session [0-9]+: (status [0-9]|not known$)|session [0-9]+ changed, status |(room|channel) [0-9]+: (status [013-9]|the member list changed))|in the older form'
# Shows a log's lines as they are written until the process `pid` (the hosts) has ended.
follow() {  # log, pid
  tail -s 0.2 -n +1 -f --pid="$2" "$root/$1.out" | { grep --line-buffered -v -E "$plumbing" || true; } | sed -u 's/^/   /'
  mkdir -p "$bin/demo"
  cp "$root/$1.out" "$bin/demo/$1.log"
}
flag() { printf '%s' "$root/$1"; }
# Until no Quorhost of that object namespace runs (60 s at most).
service_gone() {
  for _ in $(seq 600); do
    local left=0
    for pid in $(pgrep -f "^$quorhost" || true); do
      # A service that ends between the listing and the read is gone: the shell's own redirection
      # error is silenced with it.
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "QUOR_NAMESPACE=$1" && left=1
    done
    [ "$left" = 0 ] && return 0
    sleep 0.1
  done
}

echo "== how to read the hosts' lines"
echo "   \"NAME: what (0x110E): result 1\"  a call of that code and its result: 1 success, 0 failure"
echo "   \"NAME: what (event 0x1001, ...)\"  what an event of that code told the host"
echo "   \"logged in (event 0x1001, result 0)\"  the login's answer: 0 and 1 are success, other values the"
echo "                                       login server's refusal"
echo "   \"session 1001\", \"room 1004\"  the key the library gave the session or room; a session's and a"
echo "                                   file's state come by name (quor-host --help lists their numbers)"
echo "== 3. alice and bob, each with a host and a Quorhost of their own (own folder and namespace)"
echo "   alice logs in first; bob logs in, logs out, comes back; then alice logs out, then bob"
: >"$root/presence.out"
(
  run_host presence alice init=1 window "$servers" "passport=$alice_passport" wait=online friends \
    "touch=$(flag alice-in)" wait=friend-online=bob=10000 "touch=$(flag alice-saw-bob)" \
    wait=friend-offline=bob=10000 "touch=$(flag alice-saw-bob-go)" wait=friend-online=bob=10000 \
    "wait-file=$(flag bob-back)=60000" logout &
  # Bob's logout ends his Quorhost; the fresh one his next login starts is told the servers again.
  run_host presence bob "wait-file=$(flag alice-in)=60000" init=1 window "$servers" "passport=$bob_passport" \
    wait=online friends wait=friend-online=alice=10000 "wait-file=$(flag alice-saw-bob)=60000" logout \
    "touch=$(flag bob-out)" "wait-file=$(flag alice-saw-bob-go)=60000" "wait-file=$(flag bob-service-gone)=60000" \
    "$servers" "passport=$bob_passport" wait=online=30000 wait=friend-online=alice=10000 "touch=$(flag bob-back)" \
    wait=friend-offline=alice=10000 logout &
  ( for _ in $(seq 600); do [ -e "$(flag bob-out)" ] && break; sleep 0.1; done
    service_gone "demo$$bob" && touch "$(flag bob-service-gone)" ) &
  wait
) &
follow presence $!

echo "== 4. alice and bob meet again: a chat both ways, a file from bob with its progress, a whiteboard"
echo "   in their chat, a chat room, their guild's presence and its channel, and a note; then both log out"
# Each user's last Quorhost has ended; their next logins start fresh ones, in the same folders, in
# the US locale (the chat's, the room's and the channel's system lines in English).
service_gone "demo$$alice"
service_gone "demo$$bob"
# Notifications on: chat, files and whiteboards (7) and game characters' notes (0x40).
hello="Hi Bob, are you there?" photos_said="Hi Alice! I have the holiday photos for you."
send_them="Great, send them over!" welcome="Welcome to the lobby, Bob" thanks="Thanks, nice room"
rally="Knights, to the castle!" coming="On my way" note="See you at eight"
photos="$root/bob/holiday-photos.tar" inbox="$root/alice/Downloads"
mkdir -p -m 700 "$root/bob" "$inbox"
# Large enough that its progress (told once a second) shows on a fast machine.
head -c $((512 * 1024 * 1024)) /dev/urandom >"$photos"
: >"$root/meeting.out"
(
  # Alice's sessions: 1001 the chat, 1002 bob's file, 1003 the whiteboard; 1004 the room.
  run_host meeting alice "locale=$english=0" "init=$guild_game=0x47" window "$all_servers" "passport=$alice_passport" wait=online=30000 friends \
    "touch=$(flag alice-here)" wait=friend-online=bob=30000 \
    chat=bob watch "say=$hello" wait=session=3=30000 "wait=said=$photos_said=30000" "say=$send_them" \
    session=1002 wait=session=3=30000 watch "download-dir=$inbox" accept-file=1=30000 wait=file=1=6=120000 \
    session=1001 whiteboard=bob watch wait=session=3=30000 "wait-file=$(flag bob-board)=60000" draw=5000=7 \
    wait=drawn=3000=30000 \
    "room-create=$session_server=Lobby" wait=room=2=30000 "touch=$(flag room-open)" wait=room-entered=bob=30000 \
    "room-say=$welcome" "wait=room-said=$thanks=30000" room-close \
    wait=guild-list=30000 guilds guild-watch=5 wait=guild-online=bob=30000 \
    channel-join=$guild_game=5 wait=room-members=1=30000 "touch=$(flag alice-channel)" wait=room-entered=Bob=30000 \
    "channel-say=$rally" "wait=room-said=$coming=30000" channel-leave \
    "wait=note=$note=30000" logout &
  # Bob's: 1001 the chat, 1002 the file, 1003 the whiteboard alice asks for; 1004 the room.
  run_host meeting bob "wait-file=$(flag alice-here)=60000" "locale=$english=0" "init=$guild_game=0x47" window "$all_servers" \
    "passport=$bob_passport" wait=online=30000 friends wait=friend-online=alice=30000 \
    session=1001 wait=session=3=30000 watch "wait=said=$hello=30000" "say=$photos_said" \
    "wait=said=$send_them=30000" "send-file=alice=$photos" watch wait=file=1=3=120000 \
    session=1003 wait=session=3=30000 watch "touch=$(flag bob-board)" wait=drawn=5000=30000 draw=3000=9 \
    "wait-file=$(flag room-open)=60000" "room-join=$session_server=1" wait=room=2=30000 \
    "wait=room-said=$welcome=30000" "room-say=$thanks" wait=room-left=alice=30000 room-close \
    wait=guild-list=30000 guilds guild-watch=5 wait=guild-online=alice=30000 \
    "wait-file=$(flag alice-channel)=60000" channel-join=$guild_game=5 wait=room-members=2=30000 \
    "wait=room-said=$rally=30000" "channel-say=$coming" "wait=room-said=$coming=30000" channel-leave \
    "note=alice=$note" wait=friend-offline=alice=60000 logout &
  wait
) &
follow meeting $!
received=""
cmp -s "$photos" "$inbox/holiday-photos.tar" 2>/dev/null && received=1
echo "   the file bob sent and the copy alice received, by SHA-256:"
sha256sum "$photos" "$inbox/holiday-photos.tar" 2>&1 | sed "s|$root/||; s/^/   /" || true  # a missing copy says so
rm -f "$photos" "$inbox/holiday-photos.tar"

echo "== 5. a game on the game-side API logs alice in through the bridge libQuorplay.so"
echo "   (the bridge finds libQuorlink.so by its setting here; the library starts alice's Quorhost)"
mkdir -m 700 "$root/game-alice"
QUOR_ROOT="$root/game-alice" QUOR_NAMESPACE="demo$$game" LD_LIBRARY_PATH="$bin/bridge" QUOR_QUORLINK="$lib" \
  timeout 120 "$bin/testprogs/bridge_game" init=1 window "$servers" "passport=$alice_passport" pump-until=0x1001 \
  logout >"$root/game.out" 2>&1 || true
sed 's/^/   /' "$root/game.out"

echo "== 6. stopping: the servers end, each Quorhost ends by itself once its host has gone"
kill -TERM "$servers_pid" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$servers_pid" 2>/dev/null || break; sleep 0.1; done
grep '^quor-servers: ' "$root/servers/listen.out" | sed 's/^/   /' || true
for _ in $(seq 100); do [ -z "$(ours)" ] && break; sleep 0.1; done
stopped_now=$(ours)
if [ -n "$stopped_now" ]; then
  echo "   still running, stopped now:"
  # shellcheck disable=SC2086  # the ids are words
  ps -o pid=,args= -p "$(echo $stopped_now | tr ' ' ',')" | sed 's/^ */   pid /' || true
  for pid in $stopped_now; do kill -KILL "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do [ -z "$(ours)" ] && break; sleep 0.1; done
  if [ -z "$(ours)" ]; then echo "   all gone"; else echo "   still there: $(echo $(ours))"; fi
else
  echo "   nothing of the demo runs any more"
fi

echo "== 7. Halvorn as installed (the real bridge, library and Quorhost), the loopback version service"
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
mkdir -m 700 "$root/records" "$root/launcher" "$root/site"
export QUOR_ROOT="$root/launcher" QUOR_NAMESPACE="demo$$launcher" QUOR_FAKE_RECORD_DIR="$root/records" \
  QUOR_FAKE_TPV_RECORD="$root/tpv.record"
unset QUOR_QUORHOST
shot="$bin/demo/halvorn.png"
showed_window="" showed_banner="" started_game="" kept_game="" handed_patch=""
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
  # With the banner's site over HTTPS, under a certificate made for this run in $root/site.
  "$bin/testpeers/version_service" "$1" --banner-site "$root/site" <"$root/version.in.$1" >"$root/version.out" 2>&1 &
  version_pid=$!
  exec 8>"$root/version.in.$1"
  for _ in $(seq 100); do [ "$(wc -l <"$root/version.out")" -ge 2 ] && break; sleep 0.05; done
  # Every host of the launcher on this machine: nothing is looked up elsewhere. Only this Halvorn
  # trusts the banner site's certificate, beside the system's authorities; nothing is installed.
  local v site
  v=$(sed -n 1p "$root/version.out")
  site=$(sed -n 2p "$root/version.out")
  printf '[Settings]\r\nVersionServiceHost=%s\r\nGameSiteHost=%s\r\nSignUpSiteHost=%s\r\nMakerSiteHost=%s\r\n' \
    "$v" "$site" "$v" "$v" >"$inst/Connect.cfg"
  (cd "$inst" && exec env LD_LIBRARY_PATH="$inst/lib" GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 QUOR_BANNER_CERTIFICATE="$root/site/cert.pem" \
    "$inst/Halvorn" /BrastelPP:demo-passport /Server:7) \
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
    # Once painted, the banner's page fills the banner (10, 44, 710 x 400) with its background.
    for _ in $(seq 100); do
      import -window "$window" "$shot" 2>/dev/null || break
      [ "$(convert "$shot" -format '%[hex:p{14,440}]' info: 2>/dev/null)" = 203048 ] && { showed_banner=1; break; }
      sleep 0.1
    done
    [ -e "$shot" ] && echo "   the window as it was: $shot"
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
failed=0
check() {  # a non-empty value when shown, what it shows
  if [ -n "$1" ]; then echo "   yes: $2"; else echo "   NO:  $2"; failed=1; fi
}
said() {  # log, name, text: 1 when a line of that host holds the text
  awk -v host="$2: " -v text="$3" 'index($0, host) == 1 && index($0, text) { print 1; exit }' "$root/$1.out"
}
# The SHA-256 that the first line of a host holding `before` gives right after it.
digest() {  # log, name, before
  awk -v host="$2: " -v text="$3 " 'index($0, host) == 1 && (at = index($0, text)) {
    print substr($0, at + length(text), 64); exit }' "$root/$1.out"
}
both() { [ -n "$1" ] && [ -n "$2" ] && echo 1 || true; }
same() { [ -n "$1" ] && [ "$1" = "$2" ] && echo 1 || true; }
check "$(said presence alice "logged in (event 0x1001")" "alice logged in through her own Quorhost"
check "$(said presence bob "logged in (event 0x1001")" "bob logged in through his own Quorhost"
check "$(said presence alice "the friend list is ready")" "alice's host was told her friend list is ready (0x1003)"
check "$(said presence alice "friend bob is online")" "alice saw bob come online"
check "$(said presence bob "friend alice is online")" "bob saw alice online"
check "$(said presence alice "friend bob is offline")" "alice saw bob go offline when he logged out"
check "$(said presence bob "friend alice is offline")" "bob saw alice go offline when she logged out"
check "$(said presence alice "log out (0x110E): result 1")" "alice logged out (her library let go of her Quorhost)"
check "$(said presence bob "log out (0x110E): result 1")" "bob logged out (his library let go of his Quorhost)"
check "$(said meeting bob "says \"$hello\"")" "bob read alice's chat line"
check "$(said meeting alice "says \"$photos_said\"")" "alice read bob's answer: they chatted both ways"
check "$(both "$(said meeting alice "% received")" "$(said meeting bob "% sent")")" \
  "both followed the progress of bob's file (512 MiB) as it moved"
check "$(both "$(both "$(said meeting alice "received whole")" "$(said meeting bob "sent whole")")" "$received")" \
  "the file reached alice whole, identical to bob's"
check "$(same "$(digest meeting alice "draw 5000 bytes, SHA-256")" \
  "$(digest meeting bob "drawn data of 5000 bytes, SHA-256")")" \
  "alice's drawing on the whiteboard of their chat reached bob identical"
check "$(same "$(digest meeting bob "draw 3000 bytes, SHA-256")" \
  "$(digest meeting alice "drawn data of 3000 bytes, SHA-256")")" "bob's drawing reached alice identical"
check "$(said meeting bob "says \"$welcome\"")" "bob joined alice's chat room and read her line there"
check "$(said meeting alice "says \"$thanks\"")" "alice read bob's line in the room"
check "$(said meeting alice "guild 5 Knights: 2 online")" "alice saw both of them online in their guild's presence"
check "$(said meeting bob "guild 5 Knights: 2 online")" "bob saw the same"
check "$(said meeting bob "says \"$rally\"")" "bob joined their guild's channel and read alice's line there"
check "$(said meeting alice "says \"$coming\"")" "alice read bob's line in the channel"
check "$(said meeting alice "note from bob: \"$note\" (event 0x1016)")" "bob's note reached alice"
check "$(both "$(said meeting alice "log out (0x110E): result 1")" "$(said meeting bob "log out (0x110E): result 1")")" \
  "both logged out at the end"
check "$(grep -qF "event 0x1001 handled=1 freed=1 again=0" "$root/game.out" 2>/dev/null && echo 1 || true)" \
  "a game logged alice in through libQuorplay.so (its frame went back once)"
check "$([ -z "$stopped_now" ] && echo 1 || true)" \
  "the servers, every host and every Quorhost of 2. to 5. ended by themselves${stopped_now:+ (stopped: $(echo $stopped_now))}"
check "$showed_window" "Halvorn showed its window after the version check (through the real bridge)"
check "$showed_banner" "its banner showed the loopback site's page over HTTPS, the certificate trusted by this run alone"
check "$started_game" "a click on start launched the stand-in game"
check "$kept_game" "in maintenance the start button started nothing"
check "$handed_patch" "the patch address reached the stand-in game manager"
left=$(ours)
check "$([ -z "$left" ] && echo 1 || true)" "no process of the demo is left${left:+ (left: $(echo $left))}"
echo "   the demo ran ${SECONDS} s after its build; the hosts' whole logs: $bin/demo/"
exit "$failed"
