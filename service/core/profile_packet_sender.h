// The packets of the own-profile, news and user calls, which only the main connection's side can
// build and send. Each returns false when its packet did not go out.
#pragma once

#include <cstdint>
#include <string_view>

#include "serial/records/find_user.h"
#include "serial/records/message_data.h"
#include "serial/records/note.h"
#include "serial/records/report.h"
#include "service/core/statistics_collector.h"

class ProfilePacketSender : public StatisticsSender {
public:
    // Packet 15: the fields whose bit `mask` sets (0x2 status, 0x4 status text, 0x8 nickname); a mask
    // of 0x1 or 0x40 alone is a refresh notice without fields.
    virtual bool SendChangeUserInfo(uint32_t mask, uint32_t status, std::u16string_view statusText,
                                    std::u16string_view nickname) = 0;
    virtual bool SendRequestNews() = 0;                                                // 201
    virtual bool SendCheckNews(uint32_t value1, uint32_t value2, uint32_t value3) = 0;  // 200, result 0
    // Packet 37 as a question about the user of `loginId`.
    virtual bool SendGetUserInfo(std::u16string_view loginId, uint32_t requestValue) = 0;
    virtual bool SendFindUser(uint64_t ownUserKey, uint32_t mostResults, const CZTFindUserRequestInfo& query) = 0;  // 38
    virtual bool SendNoteEx(const CZTNoteInfoEx& note) = 0;                 // 36
    virtual bool SendReport(const CZTReportInfo& report) = 0;               // 35
    virtual bool SendCustomNotify(const CZTCustomNotifyData& notice) = 0;  // 42
};
