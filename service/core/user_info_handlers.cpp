// The calls about other users: a user's profile asked of the server (answered by packet 37), the
// user search with its serial and the results the service keeps of the latest one (answered by
// packet 39), extended notes, reports and custom notifications.
#include "platform/clock.h"
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kMostSearchResults = 100;

}  // namespace

void CZTClient::On(CZTGetUserInfoFunc& call) {
    const bool sent = profilePackets_ && profilePackets_->SendGetUserInfo(call.loginId.view(), call.uGameCode);
    AnswerCall(call, sent ? 1 : 0);
}

void CZTClient::On(CZTFindUserFunc& call) {
    // The query's first word names the search; a caller that names none gets the time as its name.
    if (call.query.queryKind == 0) call.query.queryKind = plat::GetTickCount();
    const uint32_t serial = call.query.queryKind;
    call.searchId = serial;
    if (!profilePackets_ || !profilePackets_->SendFindUser(selfInfo_.userKey, kMostSearchResults, call.query))
        return AnswerCall(call, 0);  // the results of the latest search stay
    searches_.Started(serial);
    AnswerCall(call, 1);
}

void CZTClient::On(CZTGetFindUserResultFunc& call) {
    if (call.searchId != searches_.serial()) return AnswerCall(call, 0);
    call.results = searches_.results();
    AnswerCall(call, 1);
}

void CZTClient::On(CZTSendNoteExMsgFunc& call) {
    AnswerCall(call, profilePackets_ && profilePackets_->SendNoteEx(call.note) ? 1 : 0);
}

void CZTClient::On(CZTSendReportMsgFunc& call) {
    // A report names the user it is about.
    if (call.report.reportedUser.view().empty()) return AnswerCall(call, 0);
    AnswerCall(call, profilePackets_ && profilePackets_->SendReport(call.report) ? 1 : 0);
}

void CZTClient::On(CZTCustomNotifyFunc& call) {
    AnswerCall(call, profilePackets_ && profilePackets_->SendCustomNotify(call.notification) ? 1 : 0);
}
