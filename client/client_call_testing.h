// For tests of the client object: timings short enough for a test, and a call run as a host runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "serial/func.h"
#include "client/auth/auth_testing.h"
#include "client/call_entry.h"
#include "client/client_object.h"
#include "platform/host_window.h"
#include "serial/events/event_factory.h"
#include "serial/simple_stream.h"

namespace qtest {

// The passport of the tests' host logins (quorlink_host_testprog's default), and the domain of the
// service its logins reach.
inline constexpr char16_t kTestHostPassport[] = u"QS12:host:0:1:t";
inline std::u16string TestHostDomain() { return CZTClientObject::PassportDomain(kTestHostPassport); }

inline CZTClientObject::Timing FastClientTiming() {
    CZTClientObject::Timing t;
    t.auth = FastAuthTiming();
    t.keepAlive.secondMs = 20;
    t.objectWaitMs = 200;  // a join whose room never comes
    return t;
}

// The call encoded, run by the export's path and its reply decoded into it; what the path returned.
inline int RunAsHost(CZTClientObject& client, CZTFunc& call) {
    CZTSimpleStream out;
    call.direction = 1;
    EXPECT_EQ(call.Encode(out), 1);
    std::vector<uint8_t> buffer(8192);
    void* reply = buffer.data();
    uint32_t length = uint32_t(buffer.size());
    const int ret = RunCall(client, call.code, out.GetFrame(), 0, &reply, &length);
    if (ret != 1) return ret;
    CZTSimpleStream in;
    EXPECT_EQ(in.SetFrame(reply, length, true), 1);
    call.direction = 0;
    EXPECT_EQ(call.Decode(in), 1);
    if (reply != buffer.data()) FreeHandedOut(client, reply);
    return ret;
}

// The event a window message of the client carries: its lParam is the framed copy, its wParam the code.
inline DecodedEvent DecodePosted(const plat::HostMessage& m) {
    const auto* frame = reinterpret_cast<const uint8_t*>(m.lParam);
    uint32_t payload = 0;
    std::memcpy(&payload, frame + 4, 4);
    return DecodeEventFrame(EventCode(uint32_t(m.wParam)), frame, payload + 12);
}

}  // namespace qtest
