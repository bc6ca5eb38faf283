#!/usr/bin/env bash
# The concurrency tests under ThreadSanitizer: a clang tree built with -fsanitize=thread of only the
# test programs named below (and the helper programs they start), each run on its listed tests.
# Later work adds its concurrency tests with one line each: "<test target> <gtest filter>".
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(
  "platform_tests Named*:*EventSemantics*:*WaitAny*:SpinWait*:FileLock*:Registry.Concurrent*:Registry.Busy*:IniFile.Concurrent*:*StartProcess*:ThreadTest*:HostWindow*:HostBlocks*:NetSocket*:ExitWatch*"
  "infra_tests CSLock*:CSRWLock*:*CSLockStress*:InterProcLock*:PacketSocket*:LogFile*:Packet.Concurrent*"
  "service_net_tests ConnectionManager*:PacketConnection*:LocalSessionServer*:LocalServerSession*"
  "gameapi_tests SingleInstance.*:Transport.CallsFromTwoThreadsNeverOverlap"
  "testpeers_messenger_tests MessengerServerCore*:LoginServer*:SessionServerTest*:RoomTest*:StatServerTest*:ChannelServerTest*:CheckedChannelTest*:LoginRequestTest*:LoginFriendList*:ServerSetRun*:ScriptedSendTest*"
)
# Suites that build the whole call list, which costs several times the rest under this sanitizer:
# run with QUOR_TSAN_FULL=1 (before landing changes to the shared block, the service, the library or
# the bridge, whose suite builds the library).
if [ "${QUOR_TSAN_FULL:-0}" = 1 ]; then
  suites+=(
    "link_tests LinkTest.*:CallDeadlineTest.*"
    "service_core_tests ServiceLifecycleTest.*:QuorhostTest.*"
    "client_tests ClientEventsTest*:HeldPosts*:QuorlinkServiceTest*:QuorlinkFakeServiceTest*:AuthConnectionTest.*Renewal*:AuthLoginsTest.*:ClientAuthClosedTest.*:MessengerLoginTest.*:AuthCallsTest.*:ClientObjects.*"
    "client_tests GameLogSessionTest.*"
    "client_tests ChatRoomObjectConcurrency*"
    "client_tests SessionObjectBaseTest.NotificationsRacing*"
    "bridge_tests RealBridgeEvents.CallsFromTwoThreads*"
  )
fi

build="${QUOR_TSAN_BUILD:-build/tsan}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-O1" \
  -DQUOR_TSAN=ON -DQUOR_BENCH=OFF ${QUOR_TSAN_CMAKE_ARGS:-} >/dev/null
targets=()
for line in "${suites[@]}"; do targets+=("${line%% *}"); done
cmake --build "$build" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
failed=0
for line in "${suites[@]}"; do
  target="${line%% *}" filter="${line#* }"
  binary=$(find "$build" -name "$target" -type f -perm -u+x | head -n1)
  echo "tsan: $target ($filter)"
  "$binary" --gtest_filter="$filter" --gtest_brief=1 || failed=1
done
[ "$failed" -eq 0 ] && echo "tsan: all suites passed" || { echo "tsan: FAILED"; exit 1; }
