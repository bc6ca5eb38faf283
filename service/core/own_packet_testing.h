// For tests of the service's own-settings, identity, profile and user calls: senders that keep what
// they were given in place of sending it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "service/core/own_packet_sender.h"
#include "service/core/profile_packet_sender.h"

namespace qtest {

// Equality covers the mask and the four flag bytes, so an expected value must also list the bytes
// whose bit the mask leaves clear.
struct SentFlags {
    uint32_t mask;
    std::vector<uint8_t> flags;
    friend bool operator==(const SentFlags&, const SentFlags&) = default;
};

// Has no equality operator, so a test compares the fields it cares about one by one.
struct SentIdentityChange {
    OwnPacketSender::IdentityChange kind;
    CZTVirtualUserInfo identity;
    uint8_t loginFlag;
    uint32_t extraValue;
};

// Holds no lock, unlike RecordingProfileSender: calls and reads of the two lists must not overlap
// across threads. Sends here cannot be made to fail.
class RecordingSender : public OwnPacketSender {
public:
    bool SendConfigFlags(uint32_t mask, const uint8_t (&flags)[4]) override {
        // The array is copied whole whatever the mask: with mask 0x2, flags[0], flags[2] and
        // flags[3] are kept too.
        sent.push_back({mask, {flags[0], flags[1], flags[2], flags[3]}});
        return true;
    }
    bool SendIdentityChange(IdentityChange kind, const CZTVirtualUserInfo& identity, uint8_t loginFlag,
                            uint32_t extraValue) override {
        identities.push_back({kind, identity, loginFlag, extraValue});
        return true;
    }
    std::vector<SentFlags> sent;
    std::vector<SentIdentityChange> identities;
};

// One packet of the profile sender: its code, its words and texts in the order the call gave them.
struct SentProfilePacket {
    uint32_t code = 0;
    // 64 bits wide so that a user key fits beside the 32-bit values, which widen without loss.
    std::vector<uint64_t> words;
    std::vector<std::u16string> texts;
    friend bool operator==(const SentProfilePacket&, const SentProfilePacket&) = default;
};

// Thread-safe: the service thread sends while the test looks. `refuse` makes every send fail.
class RecordingProfileSender : public ProfilePacketSender {
public:
    bool SendChangeUserInfo(uint32_t mask, uint32_t status, std::u16string_view statusText,
                            std::u16string_view nickname) override {
        // The views are copied into owned strings because the record outlives the call. Both texts
        // are kept even when the mask names neither: a refresh notice with mask 0x1 becomes words
        // {1, 0} and two empty texts.
        return Keep({15, {mask, status}, {std::u16string(statusText), std::u16string(nickname)}});
    }
    bool SendRequestNews() override { return Keep({201, {}, {}}); }
    bool SendCheckNews(uint32_t value1, uint32_t value2, uint32_t value3) override {
        return Keep({200, {value1, value2, value3}, {}});
    }
    bool SendStatistics(const CZTStatRecord& r) override {
        return Keep({202, {r.kind, r.gameCode, r.value, r.count, r.extra}, {}});
    }
    bool SendGetUserInfo(std::u16string_view loginId, uint32_t requestValue) override {
        return Keep({37, {requestValue}, {std::u16string(loginId)}});
    }
    bool SendFindUser(uint64_t ownUserKey, uint32_t mostResults, const CZTFindUserRequestInfo& query) override {
        // Of the query only the kind and the search text are kept, so a test cannot see its other
        // fields here.
        return Keep({38, {ownUserKey, mostResults, query.queryKind}, {std::u16string(query.searchText.view())}});
    }
    bool SendNoteEx(const CZTNoteInfoEx& note) override { return Keep({36, {note.value}, {std::u16string(note.text.view())}}); }
    bool SendReport(const CZTReportInfo& report) override {
        return Keep({35, {}, {std::u16string(report.reportedUser.view())}});
    }
    bool SendCustomNotify(const CZTCustomNotifyData& notice) override {
        return Keep({42, {notice.notifyType}, {std::u16string(notice.text.view())}});
    }

    // Returns a copy made under the lock, so the caller can walk it while further packets are
    // added.
    std::vector<SentProfilePacket> Sent() const {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }
    // Must not take lock_ itself: Sent() locks it, and a std::mutex cannot be locked twice by one
    // thread.
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> codes;
        for (const SentProfilePacket& p : Sent()) codes.push_back(p.code);
        return codes;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        sent_.clear();
    }
    bool refuse = false;

private:
    // The sends all end here. A refused packet is not recorded, so the list holds just those
    // reported as sent.
    bool Keep(SentProfilePacket packet) {
        if (refuse) return false;
        std::lock_guard<std::mutex> guard(lock_);
        sent_.push_back(std::move(packet));
        return true;
    }
    // Mutable so that the const Sent() can lock it.
    mutable std::mutex lock_;
    std::vector<SentProfilePacket> sent_;
};

}  // namespace qtest
