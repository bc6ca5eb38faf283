/*
 * Turns friend and category calls into packets for the messenger server and keeps, per friend oid,
 * the bits that say how that friend can be reached. A call handler checks the stored record where
 * it needs one, builds a changed copy or a packet content, and answers with whether the sender
 * took it. Reachability reports take another path: PostCheckReport queues them under reportsLock_,
 * and the next use of the accept map runs ApplyCheckReports, which checks them against the friend
 * records and sets bits, drops them or parks them in awaiting_. The map and awaiting_ have no lock
 * and belong to the service thread.
 */
#include "service/core/cate_friend_core.h"

#include <algorithm>

#include "service/core/call_answer.h"
#include "service/core/word_filter_table.h"

namespace {

// Only the low byte of flag travels, so 0x101 is sent as 1.
CategoryPacketContent Membership(uint8_t kind, uint32_t code, const CZTVirtualFriendKey& key, uint32_t flag) {
    CategoryPacketContent content;
    content.kind = kind;
    content.categoryCode = code;
    content.key = key;
    content.flag = uint8_t(flag);
    return content;
}

// Leaves name and value at their defaults; the caller fills the one that belongs to subKind before
// sending.
CategoryPacketContent CategoryChange(uint8_t subKind, uint32_t code, uint32_t flag) {
    CategoryPacketContent content;
    content.kind = CategoryPacketContent::kChange;
    content.subKind = subKind;
    content.categoryCode = code;
    content.flag = uint8_t(flag);
    return content;
}

}  // namespace

void CZTCateFriendCoreObject::On(CZTRequestNewFriendFunc& call) {
    CZTRequestNewFriendData& data = call.requestData;
    // The message is masked in the call itself, so what the caller gets back is what was sent.
    const std::u16string masked = words_.Mask(data.message.view(), data.identityGameCode);
    // Cutting after the masking lets the filter see a word that straddles the limit; substr leaves
    // a shorter message as it is.
    data.message.Assign(std::u16string_view(masked).substr(0, kMaxRequestMessageUnits));
    // The server fills in the first value and the second and third texts.
    CZTRequestNewFriendData sent = data;
    // Cleared in the copy only, so the call keeps the values its caller put there.
    sent.firstValue = 0;
    sent.secondText = u"";
    sent.thirdText = u"";
    AnswerCall(call, sender_ && sender_->SendRequestNewFriend(sent));
}

void CZTCateFriendCoreObject::On(CZTConfirmNewFriendFunc& call) {
    AnswerCall(call, sender_ && sender_->SendConfirmNewFriend(call.requestValue, call.answer & 0xFF, call.thirdValue));
}

void CZTCateFriendCoreObject::On(CZTBlockFriendFunc& call) {
    // A key with zero parts finds the first friend that matches the rest.
    const CZTVirtualFriendInfo* stored = FindVirtualFriend(call.key);
    if (!stored) return AnswerCall(call, 0);
    const bool block = call.blockFlag != 0;
    // Both sides are reduced to bool, so any non-zero blockFlag counts as a block. A friend
    // already in the wanted state answers 1 with no packet, even without a main connection.
    if (((stored->statusFlags & kBlockedFlag) != 0) == block) return AnswerCall(call, 1);
    CZTVirtualFriendInfo changed = *stored;  // the stored one changes when the server answers
    // Only bit 0 moves and the other status bits go out as stored: unblocking 0x41 sends 0x40.
    changed.statusFlags = block ? changed.statusFlags | kBlockedFlag : changed.statusFlags & ~kBlockedFlag;
    AnswerCall(call, sender_ && sender_->SendVirtualFriendInfo(FriendPacketSender::kBlock, changed));
}

void CZTCateFriendCoreObject::On(CZTChangeFriendMemoExFunc& call) {
    const CZTVirtualFriendInfo* stored = FindVirtualFriend(call.key);
    if (!stored) return AnswerCall(call, 0);
    // An exact comparison: a memo that differs only in letter case is still sent.
    if (stored->fourthText.view() == call.memo.view()) return AnswerCall(call, 1);
    CZTVirtualFriendInfo changed = *stored;
    changed.fourthText = call.memo;
    AnswerCall(call, sender_ && sender_->SendVirtualFriendInfo(FriendPacketSender::kMemo, changed));
}

void CZTCateFriendCoreObject::On(CZTAddFriendToCategoryFunc& call) {
    AnswerCall(call, SendCategory(Membership(CategoryPacketContent::kAddMember, call.categoryCode, call.key, call.flag)));
}

void CZTCateFriendCoreObject::On(CZTDeleteFriendFromCategoryFunc& call) {
    const CZTVirtualFriendKey& key = call.key;
    // The halves of the oid are tested on their own, so 7 << 32 is refused although the oid as a
    // whole is not 0. No lookup is done here, so a partial key would otherwise go out unresolved.
    const bool whole = key.keyVirtual.uGameCode != 0 && key.keyVirtual.uVirtualIDcode != 0 &&
                       uint32_t(key.oidFriend >> 32) != 0 && uint32_t(key.oidFriend) != 0;
    if (!whole) return AnswerCall(call, 0);
    AnswerCall(call, SendCategory(Membership(CategoryPacketContent::kDeleteMember, call.categoryCode, key, call.flag)));
}

void CZTCateFriendCoreObject::On(CZTMoveFriendCategoryFunc& call) {
    CategoryPacketContent content =
        Membership(CategoryPacketContent::kMoveMember, call.sourceCategoryCode, call.key, call.flag);
    content.targetCategoryCode = call.targetCategoryCode;
    AnswerCall(call, SendCategory(content));
}

void CZTCateFriendCoreObject::On(CZTAddCategoryFunc& call) {
    CategoryPacketContent content;
    content.kind = CategoryPacketContent::kAdd;
    content.category.categoryCode = 0;  // the server gives the code
    content.category.ownerGameCode = call.uGameCode;
    content.category.ownerVirtualIDcode = call.uVirtualIDcode;
    content.category.name = call.name;
    content.category.categoryFlags = uint8_t(call.property);
    content.category.secondFlags = uint8_t(call.allowType);
    AnswerCall(call, SendCategory(content));
}

void CZTCateFriendCoreObject::On(CZTDeleteCategoryFunc& call) {
    CategoryPacketContent content;
    content.kind = CategoryPacketContent::kDelete;
    content.categoryCode = call.categoryCode;
    content.flag = uint8_t(call.flag);
    AnswerCall(call, SendCategory(content));
}

void CZTCateFriendCoreObject::On(CZTChangeCategoryNameFunc& call) {
    CategoryPacketContent content = CategoryChange(CategoryPacketContent::kName, call.categoryCode, call.flag);
    content.name = call.name;
    AnswerCall(call, SendCategory(content));
}

void CZTCateFriendCoreObject::On(CZTChangeCategoryPropertyFunc& call) {
    CategoryPacketContent content = CategoryChange(CategoryPacketContent::kProperty, call.categoryCode, call.flag);
    content.value = uint8_t(call.value);
    AnswerCall(call, SendCategory(content));
}

void CZTCateFriendCoreObject::On(CZTChangeCategoryAllowTypeFunc& call) {
    CategoryPacketContent content = CategoryChange(CategoryPacketContent::kAllowType, call.categoryCode, call.flag);
    content.value = uint8_t(call.value);
    AnswerCall(call, SendCategory(content));
}

bool CZTCateFriendCoreObject::IsFriendReachable(uint64_t oid) const {
    const CZTRealFriendInfo* info = FindRealFriend(oid);
    // Flag bits above the lowest two do not count: status 10 with flags 4 is reachable, status 10
    // with flags 2 is not.
    return info && info->status >= 10 && info->status <= 12 && (info->flags & 0x3) == 0;
}

uint32_t CZTCateFriendCoreObject::GetConnAcceptFlag(uint64_t oid) const {
    ApplyCheckReports();
    const auto it = acceptFlags_.find(oid);
    return it == acceptFlags_.end() ? 0 : it->second;
}

void CZTCateFriendCoreObject::SetConnAcceptFlag(uint64_t oid, uint32_t flags) {
    ApplyCheckReports();  // a report that came before this setting is older than it
    // Replaces the whole mask, so bits left out of flags are cleared; a report folded in later
    // adds its bit to what stands here.
    acceptFlags_[oid] = flags;
}

void CZTCateFriendCoreObject::PostCheckReport(uint64_t oid, uint32_t virtualAddress, uint32_t fromAddress) {
    const CheckReport report{oid, virtualAddress != 0 ? uint32_t(kReachableVirtual) : uint32_t(kReachableLocal),
                             fromAddress};
    CSLockGuard guard(reportsLock_);
    if (reports_.size() >= kMaxPendingReports) return;
    for (const CheckReport& waiting : reports_)
        if (waiting.oid == report.oid && waiting.bits == report.bits && waiting.from == report.from) return;
    reports_.push_back(report);
}

std::size_t CZTCateFriendCoreObject::PendingCheckReports() const {
    CSLockGuard guard(reportsLock_);
    return reports_.size();
}

void CZTCateFriendCoreObject::ApplyCheckReports() const {
    std::vector<CheckReport> taken;
    {
        CSLockGuard guard(reportsLock_);
        // The swap empties the shared queue at once, so posting threads wait only for that and not
        // for the lookups below.
        taken.swap(reports_);
    }
    // The ones that waited for their friend's record go first: they came before the new ones.
    taken.insert(taken.begin(), awaiting_.begin(), awaiting_.end());
    // Cleared before the loop because the loop puts back the ones whose friend still has no
    // record.
    awaiting_.clear();
    for (const CheckReport& report : taken) {
        const CZTRealFriendInfo* peer = FindRealFriend(report.oid);
        if (!peer) {
            // A friend who probed while the login's friend list was still on its way.
            const auto same = [&](const CheckReport& r) {
                return r.oid == report.oid && r.bits == report.bits && r.from == report.from;
            };
            // PostCheckReport compares only with reports_, so a repeat posted after the first was
            // taken in is caught here.
            if (std::any_of(awaiting_.begin(), awaiting_.end(), same)) continue;
            if (awaiting_.size() == kMaxAwaitingReports) awaiting_.pop_front();
            awaiting_.push_back(report);
            continue;
        }
        // The friend's check comes from the friend's machine, at an address its record announces.
        const bool fromFriend =
            report.from != 0 && (report.from == peer->virtualAddress || report.from == peer->localAddress);
        // A zero sender address must not match, since a record without an announced address can
        // hold 0 too. A missing entry starts at 0 and gains the bit; a report that fails the test
        // is dropped, not parked again.
        if (fromFriend) acceptFlags_[report.oid] |= report.bits;
    }
}

void CZTCateFriendCoreObject::Clear() {
    CZTCateFriendObject::Clear();
    StartLogin();  // the reports and flags are of the session that ends here
}

void CZTCateFriendCoreObject::StartLogin() {
    {
        CSLockGuard guard(reportsLock_);
        reports_.clear();
    }
    // Only reports_ is shared with the posting threads, so these two are cleared outside the lock.
    // The friend list itself stays.
    awaiting_.clear();
    acceptFlags_.clear();
}

void CZTCateFriendCoreObject::SetAllFriendsOffline() {
    for (auto& [oid, info] : realFriends()) {
        if (info.status == 0) info.status = kStatusOffline;
    }
}
