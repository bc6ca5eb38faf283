// The main connection's packets of the own profile, news, statistics and the user calls.
#include "service/net/main_connection.h"
#include "service/net/packets/account.h"
#include "service/net/packets/notes.h"
#include "service/net/packets/reports.h"
#include "service/net/packets/server_data.h"

namespace {

// Goes into requestFlag of the outgoing question. The same packet class also comes back as the
// answer, which messenger_login.cpp handles.
constexpr uint32_t kAskingForUserInfo = 1;

}  // namespace

bool MainConnection::SendChangeUserInfo(uint32_t mask, uint32_t status, std::u16string_view statusText,
                                        std::u16string_view nickname) {
    // The status and both texts are filled in whatever the mask holds. Capturing by reference is
    // sound here and in the sends below, because SendNew runs the fill before it returns and keeps
    // no copy of it.
    return SendNew<CChangeUserInfoPacket>([&](CChangeUserInfoPacket& p) {
        p.changeMask = mask;
        p.status = status;
        p.nickname.Assign(statusText);  // the packet's 64-unit text is the status text
        // The nickname therefore travels in secondText; pairing arguments and fields by name would
        // exchange the two texts.
        p.secondText.Assign(nickname);
    });
}

bool MainConnection::SendRequestNews() {
    // The request has no values to fill in; its packet class alone says what is wanted.
    return SendNew<CRequestNewsPacket>([](CRequestNewsPacket&) {});
}

bool MainConnection::SendCheckNews(uint32_t value1, uint32_t value2, uint32_t value3) {
    // The news check travels as the attendance packet, a class that also arrives from the server,
    // so result is set to 0 explicitly in the question.
    return SendNew<CAttendanceEventPacket>([&](CAttendanceEventPacket& p) {
        p.gameCode = value1;
        p.requestValues[0] = value2;
        p.requestValues[1] = value3;
        p.result = 0;
    });
}

bool MainConnection::SendStatistics(const CZTStatRecord& record) {
    return SendNew<CStatisticsPacket>([&](CStatisticsPacket& p) {
        p.kind = record.kind;
        p.gameCode = record.gameCode;
        p.value = record.value;
        p.count = record.count;
        p.extra = record.extra;
    });
}

bool MainConnection::SendGetUserInfo(std::u16string_view loginId, uint32_t requestValue) {
    return SendNew<CGetUserInfoPacket>([&](CGetUserInfoPacket& p) {
        p.loginID.Assign(loginId);
        p.requestValue = requestValue;
        p.requestFlag = kAskingForUserInfo;
        // Set for the question, since the same field travels in both directions.
        p.found = 0;
    });
}

bool MainConnection::SendFindUser(uint64_t ownUserKey, uint32_t mostResults, const CZTFindUserRequestInfo& query) {
    return SendNew<CFindUserPacket>([&](CFindUserPacket& p) {
        p.userKey = ownUserKey;
        p.maximumResults = mostResults;
        p.query = query;
    });
}

bool MainConnection::SendNoteEx(const CZTNoteInfoEx& note) {
    return SendNew<CNoteExPacket>([&](CNoteExPacket& p) { p.note = note; });
}

bool MainConnection::SendReport(const CZTReportInfo& report) {
    return SendNew<CReportPacket>([&](CReportPacket& p) { p.report = report; });
}

bool MainConnection::SendCustomNotify(const CZTCustomNotifyData& notice) {
    return SendNew<CCustomNotifyPacket>([&](CCustomNotifyPacket& p) { p.notification = notice; });
}
