// Test support for the session objects: records and members in a line, a view of an object's
// delivery state, and a fixture with a recording client, English client strings and a foreground
// window that the test gives to this process or takes away.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "calls/general_session.h"
#include "client/objects/object_host_testing.h"
#include "client/objects/session_object.h"
#include "config/config_testing.h"
#include "platform/host_window.h"
#include "platform/process.h"
#include "serial/events/session_events.h"

namespace qtest {

// A session object of class T whose delivery state the test can read.
template <class T>
struct ExposedSession : T {
    using T::T;
    std::size_t queued() const { return this->delivery_.queued(); }
    bool waiting() const { return this->delivery_.waiting(); }
};

inline CZTSessionInfo SessionRecord(uint32_t type, uint32_t servingProcess = 0, uint32_t multiFlag = 0) {
    CZTSessionInfo record;
    record.sessionType = type;
    record.value2 = multiFlag;
    record.processId = servingProcess;
    return record;
}

inline CZTSessionMemberInfo SessionMember(uint64_t key, const char16_t* nickname, uint32_t status = 10) {
    CZTSessionMemberInfo member;
    member.userKey = key;
    member.szNickName = nickname;
    member.status = status;
    return member;
}

class SessionObjectTest : public ::testing::Test {
protected:
    static constexpr uint32_t kKey = 0x51;
    static constexpr uint32_t kWindow = 0x700;
    static constexpr uint32_t kMessage = 0x8001;
    // A process id that is not this one.
    static uint32_t OtherProcess() { return plat::CurrentProcessId() + 1; }

    void SetUp() override {
        plat::SetForegroundWindow(0);
    }
    void TearDown() override {
        plat::SetForegroundWindow(0);
    }

    // The window the user works in is one of this process (true) or none it knows (false).
    void OwnForeground(bool own) { plat::SetForegroundWindow(own ? front_.handle() : 0); }

    // The host registers its window for the session; the reply result.
    uint32_t Register(CZTSessionObject& session) {
        CZTGSRegisterCallbackFunc call(session.serialKey(), kWindow, kMessage);
        EXPECT_EQ(session.OnFunc(&call), 1);
        return call.replyResult;
    }

    RecordingObjectHost host;

private:
    ScopedLocale english_;  // the English notice lines
    plat::HostWindow front_;
};

}  // namespace qtest
