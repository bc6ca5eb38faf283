// Routing of a decoded call to its handler by code.
#include "service/core/zt_client.h"

namespace {

// The overload of On is chosen by T at compile time and the downcast is not checked at run time,
// so each code in OnFunc must be paired with the call class that really carries it.
template <class T>
uint32_t Run(CZTClient& service, CZTFunc& call) {
    call.replyResult = service.On(static_cast<T&>(call));
    call.handled = 1;
    return 1;
}

}  // namespace

uint32_t CZTClient::OnFunc(CZTFunc& call) {
    switch (call.code) {
        case 0x1004: return Run<CZTAttachToZTCOServerFunc>(*this, call);
        case 0x1005: return Run<CZTDetachFromZTCOServerFunc>(*this, call);
        case 0x2001: return Run<CZTGetMyInfoFunc>(*this, call);
        case 0x7003: return Run<CZTGetMyGuildListExFunc>(*this, call);
        case 0x8006: return Run<CZTSetSessionValueFunc>(*this, call);
        case 0x8007: return Run<CZTGetSessionValueFunc>(*this, call);
        case 0x801A: return Run<CZTLogReportSyncFunc>(*this, call);
        case 0x801C: return Run<CZTSetServerInfoFunc>(*this, call);
        case 0x801E: return Run<CZTGetServerInfoFunc>(*this, call);
        case 0xA010: return Run<CZTCreateChannelFunc>(*this, call);
        // No overload runs here: the caller's own handled value comes back, so 0 means unhandled
        // only if it was 0 before.
        default: return call.handled;
    }
}
