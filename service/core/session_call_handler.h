// The session requests (0xA001 to 0xA00D) and the calls of one session (group 0xC): sessions live
// with the connections, below the service core, so the network's session side runs them and the
// service hands them over.
#pragma once

#include "calls/call_factory.h"

// The calls that the session of the call's request key runs. The session kinds add theirs here as
// their sessions come to serve them.
using SessionObjectCalls = WireList<CZTGSWantCloseFunc, CZTGSGetSessionInfoFunc, CZTGSSetServingProcessIDFunc,
                                    CZTGSGetMemberListFunc, CZTGSInviteUserFunc, CZTGSGetInviteCandidateListFunc,
                                    CZTGSInviteUserExFunc>;

class SessionCallHandler {
public:
    virtual ~SessionCallHandler() = default;

    // Each sets the call's result and handled flag.
    virtual void On(CZTRequestChatSessionFunc& call) = 0;
    virtual void On(CZTRequestChatSessionExFunc& call) = 0;
    virtual void On(CZTRequestMultiChatSessionFunc& call) = 0;
    virtual void On(CZTRequestFileUploadSessionFunc& call) = 0;
    virtual void On(CZTRequestFileUploadSessionExFunc& call) = 0;
    virtual void On(CZTRequestWBSessionFunc& call) = 0;
    virtual void On(CZTReplySessionRequestFunc& call) = 0;
    virtual void On(CZTRequestSessionToOtherFunc& call) = 0;
    // A call of SessionObjectCalls, run by the session whose serial key is its request key; left
    // unhandled when there is no such session.
    virtual void OnSessionFunc(CZTFunc& call) = 0;
};
