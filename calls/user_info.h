// Calls of the user area: another user's profile, user searches and their results, extended notes,
// reports about a user and custom notifications. The service turns each into a server packet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/find_user.h"
#include "serial/records/message_data.h"
#include "serial/records/note.h"
#include "serial/records/report.h"

// The profile arrives later as a CZTUserInfoEvent.
struct CZTGetUserInfoFunc : Call<CZTGetUserInfoFunc, CallCode(0x9001)> {
    CZTFixedString<32> loginId;
    uint32_t uGameCode = 0;  // 0: the client library puts in the caller's registered game code

    CZTGetUserInfoFunc() = default;
    CZTGetUserInfoFunc(const char16_t* id, uint32_t gameCode) : loginId(id), uGameCode(gameCode) {}

    using S = CZTGetUserInfoFunc;
    static constexpr auto request = wire::fields(&S::loginId, &S::uGameCode);
    static constexpr auto reply = wire::fields();
};

// Starts a search; the reply names it. The service keeps the results of its latest search only.
struct CZTFindUserFunc : Call<CZTFindUserFunc, CallCode(0x9002)> {
    CZTFindUserRequestInfo query;
    uint32_t searchId = 0;

    CZTFindUserFunc() = default;
    explicit CZTFindUserFunc(const CZTFindUserRequestInfo& request) : query(request) {}

    using S = CZTFindUserFunc;
    static constexpr auto request = wire::fields(&S::query);
    static constexpr auto reply = wire::fields(&S::searchId);
};

// Another search id than the latest is answered with result 0 and no results.
struct CZTGetFindUserResultFunc : Call<CZTGetFindUserResultFunc, CallCode(0x9003)> {
    uint32_t searchId = 0;
    std::vector<CZTFindUserInfo> results;

    CZTGetFindUserResultFunc() = default;
    explicit CZTGetFindUserResultFunc(uint32_t search) : searchId(search) {}

    using S = CZTGetFindUserResultFunc;
    static constexpr auto request = wire::fields(&S::searchId);
    static constexpr auto reply = wire::fields(&S::results);
};

struct CZTSendNoteExMsgFunc : Call<CZTSendNoteExMsgFunc, CallCode(0x9004)> {
    static constexpr size_t kMaxTextUnits = 2047;  // what a caller may give, below the record's capacity

    CZTNoteInfoEx note;

    CZTSendNoteExMsgFunc() = default;
    CZTSendNoteExMsgFunc(uint32_t value, const char16_t* text) {
        note.value = value;
        const std::u16string_view given = text ? std::u16string_view(text) : std::u16string_view();
        note.text = given.substr(0, std::min(given.size(), kMaxTextUnits));
    }

    using S = CZTSendNoteExMsgFunc;
    static constexpr auto request = wire::fields(&S::note);
    static constexpr auto reply = wire::fields();
};

// The service refuses a report whose reported user is empty.
struct CZTSendReportMsgFunc : Call<CZTSendReportMsgFunc, CallCode(0x9005)> {
    CZTReportInfo report;

    CZTSendReportMsgFunc() = default;
    CZTSendReportMsgFunc(int32_t reportKind, int32_t reasonCode, const char16_t* firstText, const char16_t* explanation,
                         const char16_t* longText, uint32_t value1, uint32_t value2, const char16_t* reportedUser) {
        report.reportKind = reportKind;
        report.reasonCode = reasonCode;
        report.firstText = firstText;
        report.explanation = explanation;
        report.longText = longText;
        report.value1 = value1;
        report.value2 = value2;
        report.reportedUser = reportedUser;
    }

    using S = CZTSendReportMsgFunc;
    static constexpr auto request = wire::fields(&S::report);
    static constexpr auto reply = wire::fields();
};

struct CZTCustomNotifyFunc : Call<CZTCustomNotifyFunc, CallCode(0x9006)> {
    CZTCustomNotifyData notification;

    CZTCustomNotifyFunc() = default;
    explicit CZTCustomNotifyFunc(const CZTCustomNotifyData& data) : notification(data) {}
    CZTCustomNotifyFunc(uint32_t notifyType, const char16_t* text, uint32_t finalValue) {
        notification.notifyType = notifyType;
        notification.text = text;
        notification.finalValue = finalValue;
    }

    using S = CZTCustomNotifyFunc;
    static constexpr auto request = wire::fields(&S::notification);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetUserInfoFunc);
QUOR_CALL_INSTANCE(CZTFindUserFunc);
QUOR_CALL_INSTANCE(CZTGetFindUserResultFunc);
QUOR_CALL_INSTANCE(CZTSendNoteExMsgFunc);
QUOR_CALL_INSTANCE(CZTSendReportMsgFunc);
QUOR_CALL_INSTANCE(CZTCustomNotifyFunc);
