#!/usr/bin/env bash
# The concurrency tests under ThreadSanitizer: a clang tree built with -fsanitize=thread of only the
# test sources that hold the suites named below (scripts/test_files.sh; the helper programs they
# start too), each program run on its listed tests: the concurrency tests of every folder that runs
# threads.
# Later work adds its concurrency tests with one line each: "<test target> <gtest filter>".
set -euo pipefail
cd "$(dirname "$0")/.."
# `build` configures and builds the tree only, `run` runs the suites of a built tree; no argument, both.
mode="${1:-all}"

suites=(
  "platform_tests Named*:*EventSemantics*:*WaitAny*:SpinWait*:FileLock*:Registry.Concurrent*:Registry.Busy*:IniFile.Concurrent*:*StartProcess*:ThreadTest*:HostWindow*:HostBlocks*:NetSocket*:ExitWatch*"
  "infra_tests CSLock*:CSRWLock*:*CSLockStress*:InterProcLock*:PacketSocket*:LogFile*:Packet.Concurrent*"
  "link_tests LinkTest.*:CallDeadlineTest.*"
  "client_tests ClientEventsTest*:HeldPosts*:ChatRoomObjectConcurrency*:SessionObjectBaseTest.NotificationsRacing*:GameLogSessionTest.*"
  "service_core_tests ServiceLifecycleTest.*:SysInfoReporter*"
  "service_net_tests ConnectionManager*:ConnectionBounds*:PacketConnection*:LocalSessionServer*:LocalServerSession*"
  "launcher_tests AuthClientTest.*:VersionCheck.*:VersionFetchDeadline.*:SingleInstance.*"
  "gameapi_tests SingleInstance.*:Transport.CallsFromTwoThreadsNeverOverlap"
  "bridge_tests RealBridgeEvents.CallsFromTwoThreads*"
  "testpeers_messenger_tests MessengerServerCore*:LoginServer*:SessionServerTest*:RoomTest*:StatServerTest*:ChannelServerTest*:CheckedChannelTest*:LoginRequestTest*:LoginFriendList*:ServerSetRun*:ScriptedSendTest*"
)
# The rest of the suites that run threads, the service and the library end to end: with
# QUOR_TSAN_FULL=1 (before landing changes to the shared block, the service, the library or the
# bridge).
if [ "${QUOR_TSAN_FULL:-0}" = 1 ]; then
  suites+=(
    "service_core_tests QuorhostTest.*"
    "client_tests QuorlinkServiceTest*:QuorlinkFakeServiceTest*:AuthConnectionTest.*Renewal*:AuthLoginsTest.*:ClientAuthClosedTest.*:MessengerLoginTest.*:AuthCallsTest.*:ClientObjects.*"
  )
fi

build="${QUOR_TSAN_BUILD:-build/tsan}"
if [ "$mode" != run ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-O1" \
    -DQUOR_TSAN=ON -DQUOR_BENCH=OFF ${QUOR_TSAN_CMAKE_ARGS:-} -DQUOR_TEST_FILES="$(bash scripts/test_files.sh "${suites[@]}" | paste -sd ";")" >/dev/null
  targets=()
  for line in "${suites[@]}"; do targets+=("${line%% *}"); done
  cmake --build "$build" --target "${targets[@]}"
fi
[ "$mode" != build ] || exit 0

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
source scripts/run_suites.sh
if run_suites tsan "$build" "${suites[@]}"; then echo "tsan: all suites passed"; else echo "tsan: FAILED"; exit 1; fi
