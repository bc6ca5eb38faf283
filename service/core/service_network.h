// The service's side of the messenger network as the service object reaches it: the login calls, the
// logout, the connection notices and the keep-alive. The connections themselves live below the
// service core; Quorhost makes the one it runs with (MakeServiceNetwork), tests their own or none.
#pragma once

#include <cstdint>
#include <memory>

#include "calls/login.h"

class CZTClient;

class ServiceNetwork {
public:
    virtual ~ServiceNetwork() = default;

    // The two messenger logins; the call's reply result.
    virtual uint32_t LoginPassport(const CZTLoginPassportFunc& call) = 0;
    virtual uint32_t LoginBrastelPassport(const CZTLoginBrastelPassportFunc& call) = 0;
    // 0 when there is no main connection, else 1: the server's close completes the offline path.
    virtual uint32_t Logout() = 0;
    // The same for a session no client uses any more: its close is announced to nobody, as the
    // clients that come before it are there for a login of their own.
    virtual uint32_t LogoutUnused() = 0;
    // Takes and routes one notice of the connection manager, if there is one (service thread).
    virtual void OnNetworkEvent() = 0;
    virtual bool HasMainConnection() const = 0;
    // The tick's keep-alive on the main connection.
    virtual void SendKeepAlive() = 0;

    // The network's sessions, chat rooms and channels (service thread). What serves them beside the
    // loop (the local session server) runs from before the loop's first pass to after its last.
    virtual void OnLoopStart() {}
    virtual void OnLoopEnd() {}
    // Every pass: ticks the live objects and deletes the dead ones.
    virtual void ReapDeadObjects() {}
    // A client process attached: every object announces itself again.
    virtual void NotifyObjects() {}
    // The user goes offline: sessions (whiteboards first), rooms and channels close.
    virtual void CloseAllObjects() {}
    // Every live session tells its room the own member record again.
    virtual void RefreshSessionMemberInfo() {}
};

// The service's network on the process's connection manager, its notices filed for `service`'s
// connection-notice event. Defined with the connections; only the service program links it.
std::unique_ptr<ServiceNetwork> MakeServiceNetwork(CZTClient& service);
