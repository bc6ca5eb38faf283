#!/usr/bin/env bash
# Cases for check_layers.sh: small trees, each with one include that the rule must pass or refuse.
# Every case starts from the same base (one header per folder) and adds the file under test.
set -euo pipefail

checker="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

base_headers=(platform/clock.h platform/testing/golden.h infra/stream_cryptor.h infra/locks.h serial/func.h
              serial/wire_testing.h calls/core.h config/locale.h link/block.h client/client.h
              service/core/service.h service/net/packets.h gameapi/api.h launcher/check.h bridge/bridge.h
              testpeers/peer.h fuzz/fuzz_frame.h bench/bench_util.h)

passed=0
failed=0
# case NAME EXPECT(pass|fail) FILE INCLUDE
case_() {
    local name=$1 expect=$2 file=$3 include=$4
    local tree="$scratch/$passed-$failed"
    rm -rf "$tree" && mkdir -p "$tree"
    (cd "$tree" && for h in "${base_headers[@]}" "$file"; do echo "${h%/*}"; done | sort -u | xargs mkdir -p &&
        for h in "${base_headers[@]}"; do echo '#pragma once' > "$h"; done)
    printf '#include "%s"\n' "$include" >> "$tree/$file"
    local output got
    if output=$(bash "$checker" "$tree" 2>&1); then got=pass; else got=fail; fi
    if [ "$got" = "$expect" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name: expected $expect, got $got"
        echo "$output" | sed 's/^/    /'
    fi
}

case_ "own folder"                          pass infra/locks.cpp              infra/locks.h
case_ "a folder below"                      pass calls/core.cpp               serial/func.h
case_ "relative to the including file"      pass serial/records/user.h        ../func.h
case_ "up one layer"                        fail infra/locks.cpp              serial/func.h
case_ "up from platform"                    fail platform/clock.cpp           infra/locks.h
case_ "between calls and config"            fail config/locale.cpp            calls/core.h
case_ "service/net uses service/core"       pass service/net/packets.cpp      service/core/service.h
case_ "service/core uses service/net"       fail service/core/service.cpp     service/net/packets.h
case_ "client uses the service"             fail client/client.cpp            service/core/service.h
case_ "link uses the client"                fail link/block.cpp               client/client.h
case_ "gameapi uses the cryptors"           pass gameapi/api.cpp              infra/stream_cryptor.h
case_ "gameapi uses the rest of infra"      fail gameapi/api.cpp              infra/locks.h
case_ "gameapi uses config"                 fail gameapi/api.cpp              config/locale.h
case_ "launcher uses gameapi"               pass launcher/check.cpp           gameapi/api.h
case_ "launcher uses the client"            fail launcher/check.cpp           client/client.h
case_ "bridge uses the client"              fail bridge/bridge.cpp            client/client.h
case_ "testpeers use the service packets"   pass testpeers/peer.cpp           service/net/packets.h
case_ "testpeers use the launcher"          fail testpeers/peer.cpp           launcher/check.h
case_ "fuzz uses the launcher"              pass fuzz/version_fuzz.cpp        launcher/check.h
case_ "a test uses a loopback peer"         pass platform/clock_test.cpp      testpeers/peer.h
case_ "production code uses a peer"         fail platform/clock.cpp           testpeers/peer.h
case_ "a test uses test support"            pass serial/func_test.cpp         platform/testing/golden.h
case_ "a helper program uses test support"  pass infra/locks_testprog.cpp     platform/testing/golden.h
case_ "production code uses test support"   fail serial/func.cpp              serial/wire_testing.h
case_ "test support of a higher folder"     fail serial/records/record_testing.h calls/core.h
case_ "a test still obeys the order"        fail infra/locks_test.cpp         calls/core.h
case_ "nothing includes a tool"             fail calls/core.cpp               fuzz/fuzz_frame.h
case_ "an include that names nothing"       fail infra/locks.cpp              infra/missing.h
case_ "an include that climbs out"          fail infra/locks.cpp              ../../etc/passwd
case_ "a folder with no row"                fail widgets/widget.cpp           platform/clock.h

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
