#!/usr/bin/env bash
# The kit as a host developer gets it: installed into a fresh prefix (README's hand build, checked
# first, makes everything the install takes), the example hosts built there with the C compiler and
# pkg-config alone, then run against the loopback messenger servers: the
# presence example logs in, lists its friend and logs out; two chat examples, alice's and bob's, say
# a line each way; two file examples pass a file from alice to bob with its progress. Nothing of the
# build tree is on their include or library path.
#
#   example_host_test.sh BUILD_TREE C_COMPILER "SANITIZER_FLAGS" QUOR_SERVERS QUOR_USER_TABLE
set -euo pipefail
build=$1 cc=$2 sanitize=$3 servers_program=$4 table_program=$5

work=$(mktemp -d /tmp/quor-kit.XXXXXX)
prefix="$work/prefix"
servers_pid="" bob_pid=""
# Processes started from the prefix (the example and the Quorhost its library starts).
ours() { pgrep -U "$(id -u)" -f "^$prefix/" || true; }
finish() {
  exec 9>&- 2>/dev/null || true
  [ -z "$bob_pid" ] || kill -KILL "$bob_pid" 2>/dev/null || true
  if [ -n "$servers_pid" ]; then
    for _ in $(seq 100); do kill -0 "$servers_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$servers_pid" 2>/dev/null || true
  fi
  for pid in $(ours); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*"; for f in "$work"/*.out; do [ -e "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

# The kit installs from a tree built as README's hand build builds it: the commands that build its
# targets write every file the install takes from the build tree (the others are configured files).
source_dir=$(cd "$(dirname "$0")/.." && pwd)
readme_targets=$(sed -n 's|^.*cmake --build build/release --target \([^|;]*\).*$|\1|p' "$source_dir/README.md" | head -1 | sed "s/ *2>.*//; s/ *$//")
[ -n "$readme_targets" ] || fail "README names no hand build"
if [ -f "$build/build.ninja" ]; then
  # shellcheck disable=SC2086  # the targets are words
  ninja -C "$build" -t commands $readme_targets >"$work/readme-build.out" || fail "README's targets are not all known"
  for file in $(grep -ho "\"$build/[^\"]*\"" $(find "$build" -name cmake_install.cmake) | tr -d '"' | sort -u); do
    relative=${file#"$build"/}
    ninja -C "$build" -t query "$relative" 2>/dev/null | grep -q '^  input:' || continue  # configured, not built
    grep -qF -e "$file" -e " $relative" "$work/readme-build.out" ||
      fail "README's hand build ($readme_targets) does not make $relative, which the install takes"
  done
fi
cmake --install "$build" --prefix "$prefix" >"$work/install.out" || fail "the install"
pcdir=$(dirname "$(find "$prefix" -name quorlink.pc | head -1)")
[ -f "$prefix/include/quorlink.h" ] || fail "no header installed"
soname=$(readelf -d "$pcdir/../libQuorlink.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = "libQuorlink.so.1" ] || fail "soname '$soname'"
reference=$(find "$prefix" -name quorlink-reference.md | head -1 | sed "s/ *2>.*//; s/ *$//")
[ -n "$reference" ] && grep -q '^### 0xC101 CZTCSSendChatMessageFunc$' "$reference" || fail "no call reference installed"
# The chats below register their session's window with 0xC001 because the kit says so: the
# reference's entry of a line and the header tell which registration hears it.
awk '/^### 0xA101 /{e=1; next} /^### /{e=0} e' "$reference" |
  grep -q '^Received by the window registered for its session with call 0xC001' ||
  fail "the reference does not say which window hears a session's lines"
grep -q 'only the window registered for that session with call 0xC001' "$prefix/include/quorlink.h" ||
  fail "the header does not say which window hears a session's events"

examples=$(dirname "$(find "$prefix" -name quorlink_example.c | head -1)")
for example in example chat file; do
  # shellcheck disable=SC2086  # the flags are words
  "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$examples/quorlink_$example.c" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs quorlink) -lpthread $sanitize -o "$work/$example" \
    >"$work/compile-$example.out" 2>&1 || fail "the $example example does not build against the kit"
done
# The CMake package serves as well: bob's chat is built with find_package(Quorlink).
mkdir "$work/cmake-host"
cat >"$work/cmake-host/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(kit_host C)
find_package(Quorlink 1 REQUIRED)
find_package(Threads REQUIRED)
add_executable(chat "$examples/quorlink_chat.c")
target_link_libraries(chat PRIVATE Quorlink::Quorlink Threads::Threads)
EOF
cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >"$work/cmake-host.out" 2>&1 &&
  cmake --build "$work/cmake-host/build" >>"$work/cmake-host.out" 2>&1 || fail "the chat does not build with find_package"
cp "$work/cmake-host/build/chat" "$work/chat-cmake"

# The newcomer's slip: linked without pkg-config's flags, the program exports no host table.
# shellcheck disable=SC2086
"$cc" -std=c11 "$examples/quorlink_example.c" -I"$prefix/include" -L"$pcdir/.." -lQuorlink -lpthread $sanitize \
  -o "$work/tableless" >"$work/compile-tableless.out" 2>&1 || fail "the example does not build without the flags"
LD_LIBRARY_PATH="$pcdir/.." "$work/example" --version | grep -qxF "quorlink-example $(sed -n 's/^Version: //p' "$pcdir/quorlink.pc")" || fail "no version told, or not the kit's"

ticket() { head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
passport="QS12:kit:0:1:$(ticket)" bob_passport="QS12:kit:0:2:$(ticket)"
mkdir -m 700 "$work/servers" "$work/root" "$work/run" "$work/bob" "$work/bob-run"
"$table_program" "$work/servers/users.txt" "user=1,alice,$(ticket),Alice" "user=2,bob,$(ticket),Bob" \
  "passport=alice,$passport" "passport=bob,$bob_passport" "friends=alice,bob" || fail "the user table"
printf 'users users.txt\n' >"$work/servers/servers.cfg"
mkfifo "$work/servers/control"
"$servers_program" "$work/servers/servers.cfg" <"$work/servers/control" >"$work/servers.out" 2>&1 &
servers_pid=$!
disown "$servers_pid"  # its forced end in the last failure is no news
exec 9>"$work/servers/control"
for _ in $(seq 200); do grep -q '^channel ' "$work/servers.out" && break; sleep 0.05; done
port=$(awk '$1 == "login" { split($2, a, ":"); print a[2] }' "$work/servers.out")
[ -n "$port" ] || fail "the servers did not start"

status=0
LD_LIBRARY_PATH="$pcdir/.." QUOR_ROOT="$work/root" QUOR_NAMESPACE="kit$$" XDG_RUNTIME_DIR="$work/run" \
  timeout 60 "$work/example" --passport "$passport" --server "127.0.0.1:$port" --seconds 0 --friends 1 \
  >"$work/example.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the example ended with $status"
for said in "logged in (event 0x1001" "friend bob is offline" "list friends (0x4001): 1 friend" \
            "log out (0x110E): result 1"; do
  grep -qF -- "$said" "$work/example.out" || fail "the example did not say: $said"
done
grep -qE "^log: login #[0-9]+ alice logged in by passport$" "$work/servers.out" || fail "the servers did not log the login"

# Two examples at once: bob's first (he waits), then alice's; each must end with 0.
pair() {  # what, bob's program, alice's program, then bob's options, "--", alice's options
  local what=$1 bob_program=$2 alice_program=$3 status=0
  shift 3
  local bob_options=()
  while [ "$1" != "--" ]; do bob_options+=("$1"); shift; done
  shift
  LD_LIBRARY_PATH="$pcdir/.." QUOR_ROOT="$work/bob" QUOR_NAMESPACE="kit$$bob" XDG_RUNTIME_DIR="$work/bob-run" \
    timeout 150 "$bob_program" --passport "$bob_passport" --server "127.0.0.1:$port" "${bob_options[@]}" \
    >"$work/$what-bob.out" 2>&1 &
  bob_pid=$!
  LD_LIBRARY_PATH="$pcdir/.." QUOR_ROOT="$work/root" QUOR_NAMESPACE="kit$$" XDG_RUNTIME_DIR="$work/run" \
    timeout 150 "$alice_program" --passport "$passport" --server "127.0.0.1:$port" "$@" \
    >"$work/$what-alice.out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "alice's $what ended with $status"
  wait "$bob_pid" || status=$?
  bob_pid=""
  [ "$status" = 0 ] || fail "bob's $what ended with $status"
}

# The chat: bob waits for the invitation, alice opens the chat once bob is online.
hello="Hi Bob, are you there?" answer="Hi Alice, I am"
pair chat "$work/chat-cmake" "$work/chat" --answer "$answer" -- --to bob --say "$hello"
grep -qF -- "says \"$answer\" (event 0xA101)" "$work/chat-alice.out" || fail "alice did not hear bob's answer"
grep -qE -- "^invited to chat session [0-9]+ \(event 0xA001\)$" "$work/chat-bob.out" || fail "bob was not invited"
grep -qF -- "says \"$hello\" (event 0xA101)" "$work/chat-bob.out" || fail "bob did not hear alice"
# Alice closing the chat ends bob's connection to her: a normal end, not a failure.
! grep -qF -- "it failed" "$work/chat-bob.out" || fail "bob's chat told its normal end as a failure"

# The file: bob waits for the offer and receives into his folder, alice sends once bob is online.
# Several chunks long, so it moves for a while and arrives in pieces.
head -c $((3 * 1024 * 1024 + 123)) /dev/urandom >"$work/photos.tar"
mkdir -m 700 "$work/bob-inbox"
pair file "$work/file" "$work/file" --receive "$work/bob-inbox" -- --to bob --send "$work/photos.tar"
size=$(stat -c %s "$work/photos.tar")
grep -qE -- "^invited to file session [0-9]+ \(event 0xA001\)$" "$work/file-bob.out" || fail "bob was not offered the file"
grep -qF -- "file 1 photos.tar: sent whole (state 3, $size of $size bytes;" "$work/file-alice.out" ||
  fail "alice was not told the file went whole"
grep -qF -- "file 1 photos.tar: received whole (state 6, $size of $size bytes;" "$work/file-bob.out" ||
  fail "bob was not told the file came whole"
grep -qE -- "^file 1 photos.tar: offered, not accepted yet \(state 4, 0 of $size bytes;" "$work/file-bob.out" ||
  fail "bob was not told of the offer before he accepted"
cmp -s "$work/photos.tar" "$work/bob-inbox/photos.tar" || fail "the file bob received is not alice's"

# Failures, each told with its cause at the host and, once the service ran, in Quorhost's line on
# standard error (which it shares with the host that started it). The servers go down in the last case.
failure() {  # name, program, passport, server, seconds, what the host says, what Quorhost says ("" for nothing)
  local out="$work/failure-${1// /-}.out" home="$work/failure-${1// /-}" status=0
  mkdir -m 700 "$home" "$home/run"
  LD_LIBRARY_PATH="$pcdir/.." QUOR_ROOT="$home" QUOR_NAMESPACE="kit$$${1// /}" XDG_RUNTIME_DIR="$home/run" \
    timeout 90 "$2" --passport "$3" --server "$4" --seconds "$5" >"$out" 2>&1 &
  local pid=$!
  if [ "$1" = "servers down" ]; then
    for _ in $(seq 400); do grep -q "^list friends" "$out" && break; sleep 0.05; done
    kill -KILL "$servers_pid"  # as a crash or a power cut takes them: the connections simply end
  fi
  wait "$pid" || status=$?
  [ "$status" = 1 ] || fail "$1: the example ended with $status"
  grep -qF -- "$6" "$out" || fail "$1: the host did not say: $6"
  [ -z "$7" ] || grep -qF -- "$7" "$out" || fail "$1: Quorhost did not say: $7"
}
failure "no host table" "$work/tableless" "$passport" "127.0.0.1:$port" 0 \
  "quorlink: window 1 can take no events: this program exports no host table" ""
failure "wrong passport" "$work/example" "QS12:kit:0:1:00" "127.0.0.1:$port" 0 \
  "login refused by the login server (event 0x1001, result 2)" "Quorhost: login failed: login refused: result 2"
failure "unreachable server" "$work/example" "$passport" "127.0.0.1:1" 0 \
  "login failed: the service could not be started or reached no login server (event 0x1001, result -99)" \
  "Quorhost: login failed: cannot connect to 127.0.0.1:1: connection refused"
failure "servers down" "$work/example" "$passport" "127.0.0.1:$port" 60 \
  "the messenger connection closed: " "Quorhost: the connection to the login server 127.0.0.1:$port ended"
grep -qF "register a window for events (0x1002): result 0" "$work/failure-no-host-table.out" ||
  fail "no host table: the registration did not fail"

# The service ends by itself once its last client has gone.
for _ in $(seq 400); do [ -z "$(ours)" ] && break; sleep 0.05; done
[ -z "$(ours)" ] || fail "left running: $(ours | xargs)"
echo "the example hosts built against the installed kit: one logged in, listed its friend and logged out; two chatted;"
echo "two passed a file with its progress"
