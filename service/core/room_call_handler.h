// The chat rooms, channels and guild presence of the service: they live with the connections, below
// the service core, so the network's room side runs their calls and the guild duties, and the
// service hands them over.
#pragma once

#include <cstdint>

#include "calls/call_factory.h"

// The calls that the chat room of the call's request key runs.
using RoomObjectCalls =
    WireList<CZTCRCloseFunc, CZTCRGetRoomInfoFunc, CZTCRChangeRoomInfoFunc, CZTCRChangeMyInfoFunc,
             CZTCRGetMemberListFunc, CZTCRInviteUserFunc, CZTCRBanUserFunc, CZTCRSendChatMessageFunc,
             CZTCRGetMemberInfoFunc, CZTCRGetRoomInfoExFunc>;
// The calls that the channel of the call's request key runs.
using ChannelObjectCalls =
    WireList<CZTCHCloseFunc, CZTCHGetChannelInfoFunc, CZTCHChangeChannelInfoFunc, CZTCHGetMemberInfoListFunc,
             CZTCHChangeMyInfoFunc, CZTCHInviteUserFunc, CZTCHBanUserFunc, CZTCHSendChannelMessageFunc>;

class RoomCallHandler {
public:
    virtual ~RoomCallHandler() = default;

    // Each sets the call's result and handled flag.
    virtual void On(CZTCreateChatRoomExFunc& call) = 0;
    virtual void On(CZTJoinToChatRoomExFunc& call) = 0;
    virtual void On(CZTJoinChannelFunc& call) = 0;
    virtual void On(CZTMonitorGuildOnlineInfoExFunc& call) = 0;
    // A call of RoomObjectCalls or ChannelObjectCalls, run by the room or channel of its request
    // key; left unhandled when there is none.
    virtual void OnRoomFunc(CZTFunc& call) = 0;
    virtual void OnChannelFunc(CZTFunc& call) = 0;

    // ---- the guild duties of the service ----
    virtual void RemoveGuildMonitors(uint32_t processId) = 0;  // 0: every process
    virtual bool HasMonitoredGuilds() const = 0;
    virtual void RefreshMonitoredGuilds() = 0;
    // The rooms and channels that the process owns close.
    virtual void CloseProcessObjects(uint32_t processId) = 0;
};
