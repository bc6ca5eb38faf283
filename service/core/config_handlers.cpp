// The server-side settings: the four flags of the own record, which the server's packet 32 writes,
// and the own game settings record.
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kFlagBits[4] = {kConfigFlag1, kConfigFlag2, kConfigFlag3, kConfigFlag4};

}  // namespace

void CZTClient::On(CZTGetConfigFunc& call) {
    const int32_t own[4] = {selfInfo_.profileFlag1, selfInfo_.profileFlag2, selfInfo_.profileFlag3,
                            selfInfo_.profileFlag4};
    uint32_t* reply[4] = {&call.flag1, &call.flag2, &call.flag3, &call.flag4};
    for (int i = 0; i < 4; ++i) {
        if (call.mask & kFlagBits[i]) *reply[i] = uint32_t(own[i]);
    }
    if (call.mask & kConfigGameSettings) call.gameSettings = myGameInfo_;
    AnswerCall(call, 1);
}

void CZTClient::On(CZTChangeConfigFunc& call) {
    // The game settings record stays here: only the flags travel to the server, and only when the
    // mask selects one.
    const uint32_t given[4] = {call.flag1, call.flag2, call.flag3, call.flag4};
    const uint32_t mask = call.mask & (kConfigFlag1 | kConfigFlag2 | kConfigFlag3 | kConfigFlag4);
    uint8_t flags[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (mask & kFlagBits[i]) flags[i] = uint8_t(given[i]);
    }
    if (mask != 0 && ownPackets_) ownPackets_->SendConfigFlags(mask, flags);
    AnswerCall(call, 1);
}
