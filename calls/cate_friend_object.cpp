/*
 * Keeps one user's friend list as real friends by oid, virtual friends by a five-part key,
 * categories in list order, and memberships that tie a category code to a virtual friend's key.
 * Adding and removing check the lists' own rules, ask a matching Can... hook, edit the collection
 * and then notify the listener. The collections depend on each other: a virtual friend cannot be
 * removed while it is in a category, and removing the last virtual friend of an oid also asks for
 * the real friend's removal. Memberships cache pointers into the virtual friends, which Relink
 * renews. Loading replaces all four collections at once.
 */
#include "calls/cate_friend_object.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "infra/log_file.h"
#include "platform/text.h"
#include "platform/wide_format.h"
#include "serial/strict_section_reader.h"

namespace {

// The smallest key of the oid: where its virtual friends begin in key order.
CZTVirtualFriendKey FirstKeyOf(uint64_t oid) {
    // Only the oid is set. lower_bound lands on the oid's first entry as long as the default
    // identity words sort before the stored ones.
    CZTVirtualFriendKey key;
    key.oidFriend = oid;
    return key;
}

// One nonzero word is enough: {5, 0} counts as given, while {0, 0} stands for "any" in the lookups
// that accept partial keys.
bool Given(const CZTVirtualUserKey& key) { return key.uGameCode != 0 || key.uVirtualIDcode != 0; }

// Puts a category's two owner words into the type used inside virtual friend keys, so that both
// can be compared directly.
CZTVirtualUserKey OwnerOf(const CZTCategoryInfo& c) { return {c.ownerGameCode, c.ownerVirtualIDcode}; }

// The markers the server uses inside category names.
bool NameAllowed(std::u16string_view name) {
    // A marker is refused anywhere in the name: "a_#b" and "a#_b" both fail, while "a_b#" passes
    // because its two characters are not adjacent.
    return name.find(u"_#") == std::u16string_view::npos && name.find(u"#_") == std::u16string_view::npos;
}

// Stricter than Given: an identity of {5, 0} passes there and fails here. The oid is not looked
// at.
bool AllIdentityWordsGiven(const CZTVirtualFriendKey& key) {
    return key.keyOwner.uGameCode != 0 && key.keyOwner.uVirtualIDcode != 0 && key.keyVirtual.uGameCode != 0 &&
           key.keyVirtual.uVirtualIDcode != 0;
}

uint8_t AsDefault(uint8_t flags) {
    // The mask 0xE7 clears bits 0x08 and 0x10 before the two flags are set, so 0x19 is first
    // reduced to 0x01. The other six bits are kept as they came.
    return uint8_t((flags & 0xE7) | CZTCateFriendObject::kDefaultCategory | CZTCateFriendObject::kUndeletable);
}

// Member by member: the records' own assignment copies through the wire form of the target's class,
// which for a larger record is not this part's form.
void CopyRealFriendPart(const CZTRealFriendInfo& from, CZTRealFriendInfo& to) {
    to.szLoginID = from.szLoginID;
    to.userKey = from.userKey;
    to.flags = from.flags;
    to.Word = from.Word;
    to.status = from.status;
    to.localAddress = from.localAddress;
    to.virtualAddress = from.virtualAddress;
    to.sessionPort = from.sessionPort;
    to.date = from.date;
    to.dateFlag = from.dateFlag;
}

void CopyCategoryPart(const CZTCategoryInfo& from, CZTCategoryInfo& to) {
    // Whatever a larger target record holds beyond these fields is left alone.
    // GetCategoryWithFriends relies on that and fills the friends list itself.
    to.categoryCode = from.categoryCode;
    to.ownerGameCode = from.ownerGameCode;
    to.ownerVirtualIDcode = from.ownerVirtualIDcode;
    to.name = from.name;
    to.categoryFlags = from.categoryFlags;
    to.secondFlags = from.secondFlags;
}

// The parts of a date that an update compares: year, month and day.
bool DateUsable(const plat::SystemTime& d) { return d.wYear != 0 && d.wMonth != 0 && d.wDay != 0; }
// The time of day does not count, so stamps of 09:00 and 17:00 on one day are the same date and
// cause no change.
bool SameDate(const plat::SystemTime& a, const plat::SystemTime& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

}  // namespace

// The oid must stay the first thing compared. It keeps all keys of one oid adjacent, and every
// walk that starts at lower_bound(FirstKeyOf(oid)) stops at the first other oid.
bool CZTCateFriendObject::KeyOrder::operator()(const CZTVirtualFriendKey& a, const CZTVirtualFriendKey& b) const {
    return std::tie(a.oidFriend, a.keyOwner.uGameCode, a.keyOwner.uVirtualIDcode, a.keyVirtual.uGameCode,
                    a.keyVirtual.uVirtualIDcode) < std::tie(b.oidFriend, b.keyOwner.uGameCode,
                                                            b.keyOwner.uVirtualIDcode, b.keyVirtual.uGameCode,
                                                            b.keyVirtual.uVirtualIDcode);
}

// Gives back false so that a caller can refuse in a single return statement; in AddCategory, which
// returns a code, that false becomes 0. kNoFriendListError refuses without telling the listener
// anything, but still replaces the last error.
bool CZTCateFriendObject::Refuse(FriendListError error) {
    lastError_ = error;
    if (error != kNoFriendListError) {
        Notify([&](CZTSelfUserInfo& l) {
            // The text is held in a local because the listener gets a bare pointer into it.
            // Without a serverMessage link the listener is still called, with an empty text.
            const std::u16string text = links_.serverMessage ? links_.serverMessage(error) : std::u16string();
            l.OnFriendListError(text.c_str());
        });
    }
    return false;
}

void CZTCateFriendObject::CheckLog(std::u16string_view what, uint32_t code, const CZTVirtualFriendKey& key) const {
    // The line is written even when no listener is set, so the login needs a placeholder.
    const std::u16string_view login = listener_ ? listener_->szLoginID.view() : std::u16string_view(u"[EMPTY]");
    const std::u16string line = plat::FormatWide(
        u"%s, LoginID : %s, CategoryCode : %u, keyOwner.uGameCode : %u, keyOwner.uVirtualIDcode : %u, "
        u"keyVirtual.uGameCode : %u, keyVirtual.uVirtualIDcode : %u, Friend oid : %I64u",
        what, login, code, key.keyOwner.uGameCode, key.keyOwner.uVirtualIDcode, key.keyVirtual.uGameCode,
        key.keyVirtual.uVirtualIDcode, key.oidFriend);
    // A checkLog link replaces the log file; a line never goes to both.
    if (links_.checkLog) links_.checkLog(line);
    else WriteCheckLog(u"%s", line);
}

// ---- whole object ----

void CZTCateFriendObject::Clear() {
    // Nobody is notified. The memberships point into virtualFriends_, so the two must be emptied
    // together.
    realFriends_.clear();
    virtualFriends_.clear();
    categories_.clear();
    membership_.clear();
}

// Looks up every membership's friend again by its key. It has to run after virtualFriends_ gains
// or loses entries; a membership whose friend is not stored gets a null pointer, which
// GetCategoryWithFriends skips.
void CZTCateFriendObject::Relink() {
    for (auto& [code, member] : membership_) member.virtualFriend = FindVirtualFriend(member.key);
}

// Drops what is known only about the current presence and keeps the lists, names, words and dates.
// The listener is not told.
void CZTCateFriendObject::ResetPresence() {
    for (auto& [oid, info] : realFriends_) {
        info.status = 0;
        info.localAddress = info.virtualAddress = 0;
        info.sessionPort = 0;
    }
    for (auto& [key, info] : virtualFriends_) {
        info.state = 0;
        // Keeps the low four bits only: 0x335 becomes 0x05. This also drops the bits 0x10, 0x20
        // and 0xF00 that UpdateVirtualFriend collects.
        info.statusFlags &= 0xF;
        info.position = u"";
    }
}

// Checks three rules: each virtual friend has its real friend, each real friend has at least one
// virtual friend, and each membership names a stored category. A real friend just added fails the
// second rule until a virtual friend of the same oid follows.
bool CZTCateFriendObject::IsConsistent() const {
    for (const auto& [key, info] : virtualFriends_) {
        if (!HasRealFriend(key.oidFriend)) return false;
    }
    for (const auto& [oid, info] : realFriends_) {
        if (!HasVirtualFriendsOf(oid)) return false;
    }
    for (const auto& [code, member] : membership_) {
        if (!HasCategory(code)) return false;
    }
    return true;
}

// ---- real friends ----

const CZTRealFriendInfo* CZTCateFriendObject::FindRealFriend(uint64_t oid) const {
    const auto it = realFriends_.find(oid);
    return it == realFriends_.end() ? nullptr : &it->second;
}

// The nickname belongs to the virtual friend, so the search runs there and then goes over the oid
// to the real friend. Letter case matters, and of several matches the first in key order, the one
// with the lowest oid, answers.
const CZTRealFriendInfo* CZTCateFriendObject::FindRealFriendOfNickName(uint32_t gameCode,
                                                                      std::u16string_view nickName) const {
    for (const auto& [key, info] : virtualFriends_) {
        if (key.keyVirtual.uGameCode == gameCode && info.szNickName.view() == nickName) return FindRealFriend(key.oidFriend);
    }
    return nullptr;
}

CZTRealFriendInfo* CZTCateFriendObject::FindRealFriend(uint64_t oid) {
    const auto it = realFriends_.find(oid);
    return it == realFriends_.end() ? nullptr : &it->second;
}

bool CZTCateFriendObject::GetRealFriend(uint64_t oid, CZTRealFriendInfo& out) const {
    const CZTRealFriendInfo* stored = FindRealFriend(oid);
    if (!stored) return false;
    // Copied by parts because out may be the base of a larger record. When the oid is unknown, out
    // stays as it was.
    CopyRealFriendPart(*stored, out);
    return true;
}

bool CZTCateFriendObject::AddRealFriend(const CZTRealFriendInfo& info) {
    // The record's userKey is the oid it is stored under. A duplicate leaves the stored entry as
    // it is and sets no error.
    if (HasRealFriend(info.userKey) || !CanAddRealFriend(info)) return false;
    realFriends_.try_emplace(info.userKey, info);
    Notify([](CZTSelfUserInfo& l) { l.OnRealFriendListChanged(); });
    return true;
}

bool CZTCateFriendObject::RemoveRealFriend(uint64_t oid) {
    // Refused while any virtual friend still has this oid. RemoveVirtualFriend therefore erases
    // its own entry first and calls here only after the last one is gone.
    if (HasVirtualFriendsOf(oid) || !HasRealFriend(oid) || !CanRemoveRealFriend(oid)) return false;
    realFriends_.erase(oid);
    Notify([&](CZTSelfUserInfo& l) {
        // The single removal is reported before the general list change.
        l.OnRealFriendRemoved(oid);
        l.OnRealFriendListChanged();
    });
    return true;
}

// Takes over the given fields that differ from the stored ones and collects a mask of what
// changed. The listener is called even when the mask stays 0; false means only that the oid is
// unknown.
bool CZTCateFriendObject::UpdateRealFriend(uint64_t oid, const CZTRealFriendUpdate& update) {
    CZTRealFriendInfo* stored = FindRealFriend(oid);
    if (!stored) return false;
    uint32_t mask = 0;
    int hint = 1;
    // A stored status of kStatusKept is not replaced from here, whatever the update says.
    if (update.status && *update.status != stored->status && stored->status != kStatusKept) {
        const uint32_t old = stored->status;
        stored->status = *update.status;
        mask = kRealFriendStatusChanged;
        // A friend who goes offline or away is no longer present in any game, so all virtual
        // friends of the oid go to state 0. The empty identity selects all of them.
        if (stored->status == kStatusOffline || stored->status == kStatusAway) {
            Quietly([&] { return SetVirtualFriendsStatus(oid, {}, 0); });
        }
        if (stored->status == kStatusOffline) {
            // Going offline from a known status also clears the address, and the mask says so.
            // From status 0 only the status bit is set, which is what lets hint reach the listener
            // as 0.
            if (old != 0) {
                stored->localAddress = stored->virtualAddress = 0;
                stored->sessionPort = 0;
                mask = kRealFriendStatusChanged | kRealFriendAddressChanged;
            } else {
                hint = 0;  // a friend of unknown presence turned out to be offline: nothing to show
            }
        }
    }
    if (update.flags && *update.flags != stored->flags) {
        stored->flags = *update.flags;
        mask |= kRealFriendFlagsChanged;
    }
    if (update.word && std::u16string_view(*update.word) != stored->Word.view()) {
        stored->Word.Assign(std::u16string_view(*update.word));
        mask |= kRealFriendWordChanged;
    }
    // Tests the status after the change above. An update that brings both the offline status and
    // an address therefore leaves the address fields as they are.
    if (stored->status != kStatusOffline && update.position) {
        const CZTRealFriendUpdate::Position& p = *update.position;
        if (p.localAddress != stored->localAddress || p.virtualAddress != stored->virtualAddress ||
            p.sessionPort != stored->sessionPort) {
            stored->localAddress = p.localAddress;
            stored->virtualAddress = p.virtualAddress;
            stored->sessionPort = p.sessionPort;
            mask |= kRealFriendAddressChanged;
        }
    }
    // A date with a zero year, month or day, or a zero dateFlag, is ignored whole, so an
    // incomplete date does not overwrite a good one.
    if (update.date && DateUsable(update.date->date) && update.date->dateFlag != 0 &&
        (!SameDate(update.date->date, stored->date) || update.date->dateFlag != stored->dateFlag)) {
        stored->date = update.date->date;
        stored->dateFlag = update.date->dateFlag;
        mask |= kRealFriendDateChanged;
    }
    // The hint counts only if the status was the sole change. A friend going from 0 to offline
    // with nothing else gives 0; with a new word in the same update the mask has two bits and the
    // listener gets 1.
    Notify([&](CZTSelfUserInfo& l) { l.OnRealFriendInfoChanged(mask, *stored, mask != kRealFriendStatusChanged ? 1 : hint); });
    return true;
}

// Turns a mask and a full record into an update with just the marked fields, so that
// UpdateRealFriend's comparisons and rules apply here too. The friend is chosen by source.userKey.
bool CZTCateFriendObject::ApplyRealFriendChange(uint32_t changeMask, const CZTRealFriendInfo& source) {
    CZTRealFriendUpdate update;
    if (changeMask & kRealFriendStatusChanged) update.status = source.status;
    if (changeMask & kRealFriendFlagsChanged) update.flags = source.flags;
    if (changeMask & kRealFriendWordChanged) update.word = std::u16string(source.Word.view());
    if (changeMask & kRealFriendAddressChanged) {
        // The address bit covers all three fields; they are compared and replaced as one.
        update.position = {source.localAddress, source.virtualAddress, source.sessionPort};
    }
    if (changeMask & kRealFriendDateChanged) update.date = {source.date, source.dateFlag};
    return UpdateRealFriend(source.userKey, update);
}

// ---- virtual friends ----

bool CZTCateFriendObject::HasVirtualFriendsOf(uint64_t oid) const {
    // lower_bound may land on a later friend: with no keys for oid 7 but some for oid 9, it finds
    // 9, and the comparison of the oid turns that into false.
    const auto it = virtualFriends_.lower_bound(FirstKeyOf(oid));
    return it != virtualFriends_.end() && it->first.oidFriend == oid;
}

const CZTVirtualFriendInfo* CZTCateFriendObject::FindVirtualFriend(const CZTVirtualFriendKey& key) const {
    // With both identities given the key is looked up exactly. Otherwise an identity of {0, 0}
    // matches anything and the first match in key order is returned: oid 7 with no owner and
    // virtual identity {3, 4} finds the first entry of oid 7 with {3, 4}. A half-filled identity
    // such as {3, 0} counts as given and must match in full.
    if (Given(key.keyOwner) && Given(key.keyVirtual)) {
        const auto it = virtualFriends_.find(key);
        return it == virtualFriends_.end() ? nullptr : &it->second;
    }
    // The keys of one oid are adjacent, ordered by their identities.
    for (auto it = virtualFriends_.lower_bound(FirstKeyOf(key.oidFriend));
         it != virtualFriends_.end() && it->first.oidFriend == key.oidFriend; ++it) {
        if (Given(key.keyOwner) && it->first.keyOwner != key.keyOwner) continue;
        if (Given(key.keyVirtual) && it->first.keyVirtual != key.keyVirtual) continue;
        return &it->second;
    }
    return nullptr;
}

// Takes the key literally: here an empty identity is no wildcard. Callers that have a partial key
// must get the full one from FindVirtualFriend first.
CZTVirtualFriendInfo* CZTCateFriendObject::FindExactVirtualFriend(const CZTVirtualFriendKey& key) {
    const auto it = virtualFriends_.find(key);
    return it == virtualFriends_.end() ? nullptr : &it->second;
}

bool CZTCateFriendObject::GetVirtualFriend(const CZTVirtualFriendKey& key, CZTVirtualFriendInfo& out) const {
    const CZTVirtualFriendInfo* stored = FindVirtualFriend(key);
    if (!stored) return false;
    out = *stored;
    return true;
}

bool CZTCateFriendObject::AddVirtualFriend(const CZTVirtualFriendInfo& info) {
    // The duplicate test uses the tolerant lookup, so a record whose key lacks an identity is also
    // refused when any entry of the oid fits it.
    if (FindVirtualFriend(info.key) || !CanAddVirtualFriend(info)) return false;
    virtualFriends_.emplace(info.key, info);
    // A membership that was stored while its friend was missing gets its pointer here.
    Relink();
    // A new friend joins the default category of its owner. If there is none, or it does not take
    // the friend, the friend is still added and shows up in GetFriendInfoList, which lists those
    // without a category.
    if (const CZTCategoryInfo* home = FindDefaultCategory(info.key.keyOwner)) {
        const uint32_t code = home->categoryCode;
        Quietly([&] { return AddVirtualFriendToCategory(code, info.key); });
    }
    Notify([](CZTSelfUserInfo& l) { l.OnVirtualFriendListChanged(); });
    return true;
}

bool CZTCateFriendObject::RemoveVirtualFriend(const CZTVirtualFriendKey& key, uint32_t, uint32_t) {
    // Code 0 means any category: the friend has to be out of all of them before it can go.
    if (HasMembership(0, key) || !CanRemoveVirtualFriend(key, 0, 0)) return false;
    const CZTVirtualFriendInfo* found = FindVirtualFriend(key);
    // A friend that is not stored counts as removed already.
    if (!found) return true;
    // Copied before the erase because found points into the entry being erased. It is also the
    // full key, where the caller's may have been partial.
    const CZTVirtualFriendKey removed = found->key;
    virtualFriends_.erase(removed);
    // No real friend is to remain without a virtual one; this keeps the second rule of
    // IsConsistent.
    if (!HasVirtualFriendsOf(removed.oidFriend)) {
        Quietly([&] { return RemoveRealFriend(removed.oidFriend); });
    }
    Relink();
    // Heard even while the flag is 0: the owner drops what it built from this friend.
    if (listener_) listener_->OnVirtualFriendRemoved(removed);
    Notify([](CZTSelfUserInfo& l) { l.OnVirtualFriendListChanged(); });
    return true;
}

// Works like UpdateRealFriend: given fields that differ are stored and marked, and the listener is
// called even for a mask of 0. The key must be the full one.
bool CZTCateFriendObject::UpdateVirtualFriend(const CZTVirtualFriendKey& key, const CZTVirtualFriendUpdate& update) {
    CZTVirtualFriendInfo* stored = FindExactVirtualFriend(key);
    if (!stored) return false;
    uint32_t mask = 0;
    bool nickNameAllowed = true;
    if (update.state && *update.state != stored->state) {
        stored->state = *update.state;
        mask = kVirtualFriendStateChanged;
        if (stored->state != kVirtualStateOnline) {
            // A nickname that comes with a change to a state other than kVirtualStateOnline or 1
            // is ignored. If the state does not change, the nickname is taken whatever the state
            // is.
            nickNameAllowed = stored->state == 1;
            // A friend who is no longer online has no position. The mask bit is set only if there
            // was one to clear.
            if (!stored->position.view().empty()) {
                stored->position = u"";
                mask = kVirtualFriendStateChanged | kVirtualFriendPositionChanged;
            }
        }
    }
    // Nicknames and the fourth text are compared without regard to case, so a change of case alone
    // is not stored; position and metaData are compared exactly.
    if (nickNameAllowed && update.szNickName && !plat::SameIgnoringCase(*update.szNickName, stored->szNickName.view())) {
        stored->szNickName.Assign(std::u16string_view(*update.szNickName));
        mask |= kVirtualFriendNickNameChanged;
    }
    if (update.position && std::u16string_view(*update.position) != stored->position.view()) {
        stored->position.Assign(std::u16string_view(*update.position));
        mask |= kVirtualFriendPositionChanged;
    }
    if (update.fourthText && !plat::SameIgnoringCase(*update.fourthText, stored->fourthText.view())) {
        stored->fourthText.Assign(std::u16string_view(*update.fourthText));
        mask |= kVirtualFriendFourthTextChanged;
    }
    if (update.metaData && std::u16string_view(*update.metaData) != stored->metaData.view()) {
        stored->metaData.Assign(std::u16string_view(*update.metaData));
        mask |= kVirtualFriendMetaDataChanged;
    }
    if (update.level && *update.level != stored->level) {
        stored->level = *update.level;
        // Bits are only added here: level flags from earlier updates stay set until ResetPresence
        // or SetVirtualFriendFlags takes them away.
        stored->statusFlags |= update.levelFlags | 0x10;
        mask |= kVirtualFriendLevelChanged;
    }
    if (update.setFlag20 != 0) {
        stored->statusFlags |= 0x20;
        mask |= kVirtualFriendStatusFlagsChanged;
    }
    Notify([&](CZTSelfUserInfo& l) { l.OnVirtualFriendInfoChanged(mask, *stored); });
    return true;
}

// Sets the state of the oid's virtual friends, or of those with the given virtual identity. The
// result is that of the last update, and false if no friend matched.
bool CZTCateFriendObject::SetVirtualFriendsStatus(uint64_t oid, const CZTVirtualUserKey& keyVirtual, uint32_t state) {
    // The keys first: an update changes no key, but the walk should not depend on that.
    std::vector<CZTVirtualFriendKey> keys;
    for (auto it = virtualFriends_.lower_bound(FirstKeyOf(oid)); it != virtualFriends_.end() && it->first.oidFriend == oid;
         ++it) {
        if (!Given(keyVirtual) || it->first.keyVirtual == keyVirtual) keys.push_back(it->first);
    }
    CZTVirtualFriendUpdate update;
    update.state = state;
    bool result = false;
    for (const CZTVirtualFriendKey& key : keys) result = UpdateVirtualFriend(key, update);
    return result;
}

bool CZTCateFriendObject::SetVirtualFriendFlags(const CZTVirtualFriendKey& key, uint32_t statusFlags) {
    const CZTVirtualFriendInfo* found = FindVirtualFriend(key);
    if (!found) return false;
    // The first lookup accepts a partial key but gives a read-only record. Its full key leads to
    // the same entry for writing, so this second lookup finds it.
    CZTVirtualFriendInfo* stored = FindExactVirtualFriend(found->key);
    if (stored->statusFlags != statusFlags) {
        // Replaces the whole word, so bits can be cleared here, while UpdateVirtualFriend only
        // adds them.
        stored->statusFlags = statusFlags;
        Notify([&](CZTSelfUserInfo& l) { l.OnVirtualFriendInfoChanged(kVirtualFriendFlagsChanged, *stored); });
    }
    return true;
}

bool CZTCateFriendObject::ApplyVirtualFriendChange(uint32_t changeMask, const CZTVirtualFriendInfo& source) {
    // The whole flag word is set first, with its own notification. If that was the only change, or
    // the friend is unknown, nothing is left to do; otherwise the remaining bits go into one
    // update, which may add further flags.
    if (changeMask & kVirtualFriendFlagsChanged) {
        const bool known = SetVirtualFriendFlags(source.key, source.statusFlags);
        if (changeMask == kVirtualFriendFlagsChanged || !known) return known;
    }
    CZTVirtualFriendUpdate update;
    if (changeMask & kVirtualFriendStateChanged) update.state = source.state;
    if (changeMask & kVirtualFriendNickNameChanged) update.szNickName = std::u16string(source.szNickName.view());
    if (changeMask & kVirtualFriendPositionChanged) update.position = std::u16string(source.position.view());
    if (changeMask & kVirtualFriendLevelChanged) {
        update.level = source.level;
        // Only the bits 0xF00 travel with the level: source flags of 0x315 give 0x300, and
        // UpdateVirtualFriend adds 0x10 to that.
        update.levelFlags = source.statusFlags & 0xF00;
    }
    if (changeMask & kVirtualFriendStatusFlagsChanged) update.setFlag20 = 1;
    if (changeMask & kVirtualFriendMetaDataChanged) update.metaData = std::u16string(source.metaData.view());
    if (changeMask & kVirtualFriendFourthTextChanged) update.fourthText = std::u16string(source.fourthText.view());
    return UpdateVirtualFriend(source.key, update);
}

bool CZTCateFriendObject::FindVirtualFriendKeyByNickname(uint32_t first, uint32_t second, std::u16string_view nickName,
                                                         CZTVirtualFriendKey& out) const {
    if (nickName.empty() || first == 0 || second == 0) return false;
    // The comparison is exact, and of several friends with this nickname the first in key order is
    // returned.
    for (const auto& [key, info] : virtualFriends_) {
        if (info.szNickName.view() == nickName) {
            out = key;
            return true;
        }
    }
    return false;
}

// ---- categories ----

const CZTCategoryInfo* CZTCateFriendObject::FindCategory(uint32_t code) const {
    const auto it = std::find_if(categories_.begin(), categories_.end(),
                                 [&](const CZTCategoryInfo& c) { return c.categoryCode == code; });
    return it == categories_.end() ? nullptr : &*it;
}

CZTCategoryInfo* CZTCateFriendObject::FindStoredCategory(uint32_t code) {
    // Shares the search with the const version. Casting the const away is allowed because this
    // object is not const here.
    return const_cast<CZTCategoryInfo*>(std::as_const(*this).FindCategory(code));
}

bool CZTCateFriendObject::GetCategory(uint32_t code, CZTCategoryInfo& out) const {
    const CZTCategoryInfo* stored = FindCategory(code);
    if (!stored) return false;
    CopyCategoryPart(*stored, out);
    return true;
}

// The first hit is enough: AddCategory refuses a second default for an owner, and ChangeCategory
// takes the flag from the previous one.
const CZTCategoryInfo* CZTCateFriendObject::FindDefaultCategory(const CZTVirtualUserKey& owner) const {
    for (const CZTCategoryInfo& c : categories_) {
        if ((c.categoryFlags & kDefaultCategory) && OwnerOf(c) == owner) return &c;
    }
    return nullptr;
}

bool CZTCateFriendObject::FindCategoryByName(std::u16string_view name, const CZTVirtualUserKey& owner,
                                             CZTCategoryInfo& out) const {
    for (const CZTCategoryInfo& c : categories_) {
        // Without a given owner, the first category of that name in list order is returned,
        // whoever owns it.
        if (plat::SameIgnoringCase(c.name.view(), name) && (!Given(owner) || OwnerOf(c) == owner)) {
            CopyCategoryPart(c, out);
            return true;
        }
    }
    return false;
}

// Returns the code of the new category, or 0 when refused. The hook is asked last, once the list's
// own rules are met.
uint32_t CZTCateFriendObject::AddCategory(const CZTCategoryInfo& info) {
    if (!NameAllowed(info.name.view())) return Refuse(kErrorNameNotAllowed);
    CZTCategoryInfo added = info;
    const CZTVirtualUserKey owner = OwnerOf(info);
    // A default category is bound by the rule of one per owner and not by kMaxCategories, so it
    // can still be added to a full list.
    if (info.categoryFlags & kDefaultCategory) {
        if (FindDefaultCategory(owner)) return Refuse(kErrorDefaultCategoryExists);
        added.categoryFlags = AsDefault(info.categoryFlags);
    } else if (categories_.size() >= kMaxCategories) {
        return Refuse(kErrorTooManyCategories);
    }
    for (const CZTCategoryInfo& c : categories_) {
        // A category without an owner must have a name that differs from those of all categories;
        // with an owner, only that owner's names count.
        const bool sameOwner = !Given(owner) || OwnerOf(c) == owner;
        if (sameOwner && plat::SameIgnoringCase(c.name.view(), info.name.view())) return Refuse(kErrorCategoryNameTaken);
    }
    if (!CanAddCategory(added)) return Refuse(kErrorCategoryNotAdded);
    categories_.push_back(added);
    Notify([](CZTSelfUserInfo& l) { l.OnCategoryListChanged(); });
    return added.categoryCode;
}

bool CZTCateFriendObject::DeleteCategory(uint32_t code, bool force) {
    const CZTCategoryInfo* category = FindCategory(code);
    if (!category) return Refuse(kErrorNoSuchCategory);
    // force lifts the undeletable flag only. A category that still has members is refused either
    // way.
    if (!force && (category->categoryFlags & kUndeletable)) return Refuse(kErrorCategoryUndeletable);
    if (CategoryHasMembers(code)) return Refuse(kErrorCategoryNotEmpty);
    if (!CanDeleteCategory(code)) return Refuse(kErrorCategoryNotDeleted);
    // The distance from data() is the category's index: the third entry gives 2 and erases begin()
    // + 2. The erase makes the category pointer invalid, so nothing may use it afterwards.
    categories_.erase(categories_.begin() + (category - categories_.data()));
    Notify([](CZTSelfUserInfo& l) { l.OnCategoryListChanged(); });
    return true;
}

// Edits the stored category in place, step by step, so each refusal after the first edit has to
// put the old values back. privileged is needed for any change of the flags and for renaming a
// category marked kUnrenamable.
bool CZTCateFriendObject::ChangeCategory(uint32_t changeMask, const CZTCategoryInfo& info, bool privileged) {
    CZTCategoryInfo* category = FindStoredCategory(info.categoryCode);
    if (!category) return Refuse(kErrorNoSuchCategory);
    // The state to return to. It also tells below whether the category was the default before the
    // change.
    const CZTCategoryInfo kept = *category;
    if (changeMask & kChangeName) {
        if (!NameAllowed(info.name.view())) return Refuse(kErrorNameNotAllowed);
        if (!privileged && (category->categoryFlags & kUnrenamable)) return Refuse(kErrorCategoryUnrenamable);
        // The category itself does not count: a change of letter case alone is a rename like any other.
        for (const CZTCategoryInfo& c : categories_) {
            if (&c != category && OwnerOf(c) == OwnerOf(*category) && plat::SameIgnoringCase(c.name.view(), info.name.view())) {
                return Refuse(kErrorCategoryNameTaken);
            }
        }
        category->name = info.name;
    }
    CZTCategoryInfo* previousDefault = nullptr;
    uint8_t previousFlags = 0;
    if (changeMask & kChangeFlags) {
        if (!privileged) {
            *category = kept;
            // The name may already have been replaced when both changes were asked for, which is
            // why the whole record is restored before this refusal.
            return Refuse(kErrorNotPrivileged);
        }
        uint8_t flags = info.categoryFlags;
        if (flags & kDefaultCategory) {
            flags = AsDefault(flags);
            if (!(kept.categoryFlags & kDefaultCategory)) {
                // The new flags are not stored yet at this point, so the search cannot return the
                // category being changed, only the owner's present default.
                previousDefault = const_cast<CZTCategoryInfo*>(FindDefaultCategory(OwnerOf(*category)));
                if (previousDefault) {
                    previousFlags = previousDefault->categoryFlags;
                    // The former default becomes an ordinary category that can be deleted. If A is
                    // the default and B is made the default, A loses both flags and B gets both,
                    // which leaves one default per owner.
                    previousDefault->categoryFlags &= uint8_t(~(kDefaultCategory | kUndeletable));
                }
            }
        }
        category->categoryFlags = flags;
    }
    if (changeMask & kChangeSecondFlags) category->secondFlags = info.secondFlags;
    // Two records may have changed, so the hook is asked about both; if either is refused, both
    // get their old flags back.
    if (!CanChangeCategory(*category) || (previousDefault && !CanChangeCategory(*previousDefault))) {
        *category = kept;
        if (previousDefault) previousDefault->categoryFlags = previousFlags;
        return Refuse(kErrorCategoryNotChanged);
    }
    Notify([](CZTSelfUserInfo& l) { l.OnCategoryChanged(); });
    return true;
}

// ---- membership ----

bool CZTCateFriendObject::HasMembership(uint32_t code, const CZTVirtualFriendKey& key) const {
    // Code 0 searches all categories. The owner is compared as a whole, the two virtual words one
    // by one, each skipped when 0: a virtual identity of {3, 0} matches every friend in game 3,
    // unlike in FindVirtualFriend.
    auto [it, end] = code == 0 ? std::pair(membership_.begin(), membership_.end()) : membership_.equal_range(code);
    for (; it != end; ++it) {
        const CZTVirtualFriendKey& member = it->second.key;
        if (member.oidFriend != key.oidFriend) continue;
        if (Given(key.keyOwner) && member.keyOwner != key.keyOwner) continue;
        if (key.keyVirtual.uGameCode != 0 && member.keyVirtual.uGameCode != key.keyVirtual.uGameCode) continue;
        if (key.keyVirtual.uVirtualIDcode != 0 && member.keyVirtual.uVirtualIDcode != key.keyVirtual.uVirtualIDcode) {
            continue;
        }
        return true;
    }
    return false;
}

bool CZTCateFriendObject::AddVirtualFriendToCategory(uint32_t code, const CZTVirtualFriendKey& key) {
    // From here on the key is a full one, so the searches below match exactly this friend and no
    // wildcard applies.
    if (code == 0 || !AllIdentityWordsGiven(key)) {
        CheckLog(u"AddVirtualFriendToCategory Error[NULLInfo]", code, key);
        return Refuse(kNoFriendListError);
    }
    const CZTCategoryInfo* category = FindCategory(code);
    if (!category) {
        CheckLog(u"AddVirtualFriendToCategory Error[InvalidCategoryInfo]", code, key);
        return Refuse(kErrorNoSuchCategory);
    }
    if (category->categoryFlags & kClosedToNew) return Refuse(kErrorCategoryClosedToNew);
    // A friend belongs to one owner identity and can only be put into that owner's categories.
    if (OwnerOf(*category) != key.keyOwner) {
        CheckLog(u"AddVirtualFriendToCategory Error[MissmatchKeyOwner]", code, key);
        return Refuse(kNoFriendListError);
    }
    if (HasMembership(code, key)) return Refuse(kErrorAlreadyInCategory);
    const CZTVirtualFriendInfo* member = FindVirtualFriend(key);
    if (!member) {
        CheckLog(u"AddVirtualFriendToCategory Error[InvalidVirtualFriend]", code, key);
        return Refuse(kErrorNoSuchFriend);
    }
    if (!CanAddToCategory(code, key)) return Refuse(kNoFriendListError);
    // The key is what lasts; the pointer is a shortcut into virtualFriends_ that Relink renews.
    membership_.emplace(code, Member{key, member});
    Notify([](CZTSelfUserInfo& l) { l.OnCategoryMembersChanged(); });
    return true;
}

bool CZTCateFriendObject::DeleteVirtualFriendFromCategory(uint32_t code, const CZTVirtualFriendKey& key, bool force) {
    if (!AllIdentityWordsGiven(key)) {
        CheckLog(u"DeleteVirtualFriendFromCategory Error[NULLInfo]", code, key);
        return Refuse(kNoFriendListError);
    }
    // Code 0 for a friend without any category means removing the friend itself.
    if (code == 0 && !HasMembership(0, key)) {
        RemoveVirtualFriend(key);  // what was asked for; answered 1 even when refused
        return true;
    }
    const CZTCategoryInfo* category = FindCategory(code);
    if (!category) {
        CheckLog(u"DeleteVirtualFriendFromCategory Error[InvalidCategoryInfo]", code, key);
        return Refuse(kErrorNoSuchCategory);
    }
    if (!force && (category->categoryFlags & kKeepsMembers)) return Refuse(kErrorCategoryKeepsFriends);
    auto [it, end] = membership_.equal_range(code);
    // The hook is asked only for the entry whose key matches, because the key is compared first.
    // If the hook refuses, the search ends as if the friend were not in the category.
    it = std::find_if(it, end, [&](const auto& entry) { return entry.second.key == key && CanDeleteFromCategory(code, key); });
    if (it == end) return Refuse(kErrorNoSuchCategory);
    membership_.erase(it);
    // A friend taken out of its last category is removed altogether: one in categories 3 and 5
    // survives leaving 3 and goes when it leaves 5. The membership must be erased before this,
    // since RemoveVirtualFriend refuses while one is left.
    if (!HasMembership(0, key)) {
        Quietly([&] { return RemoveVirtualFriend(key); });
    }
    Notify([](CZTSelfUserInfo& l) { l.OnCategoryMembersChanged(); });
    return true;
}

bool CZTCateFriendObject::MoveVirtualFriend(uint32_t sourceCode, uint32_t targetCode, const CZTVirtualFriendKey& key,
                                            bool force) {
    const CZTCategoryInfo* source = FindCategory(sourceCode);
    const CZTCategoryInfo* target = FindCategory(targetCode);
    if (!source || !target) return Refuse(kErrorNoSuchCategory);
    // force lifts the two category flags, but not the tests below for a friend already in the
    // target or for categories of different owners.
    if (!force && (source->categoryFlags & kKeepsMembers)) return Refuse(kErrorCategoryKeepsFriends);
    if (!force && (target->categoryFlags & kClosedToNew)) return Refuse(kErrorCategoryClosedToNew);
    if (HasMembership(targetCode, key)) return Refuse(kErrorAlreadyInCategory);
    if (OwnerOf(*source) != OwnerOf(*target) || !CanMoveVirtualFriend(sourceCode, targetCode, key)) {
        return Refuse(kErrorNoSuchCategory);
    }
    Notify([](CZTSelfUserInfo& l) { l.OnCategoryListChanged(); });
    return true;
}

// ---- combined friend records ----

void CZTCateFriendObject::BuildFriendInfo(const CZTRealFriendInfo& real, const CZTVirtualFriendInfo& virtualFriend,
                                          CZTFriendInfo& out) const {
    // Has to come first: it also writes flags and status, which are replaced further down.
    CopyRealFriendPart(real, out);
    out.key = virtualFriend.key;
    out.szNickName = virtualFriend.szNickName;
    out.position = virtualFriend.position;
    out.metaData = virtualFriend.metaData;
    out.fourthText = virtualFriend.fourthText;
    // The bits of both records are joined: 0x01 from the real friend and 0x20 from the virtual one
    // give 0x21.
    out.flags = real.flags | virtualFriend.statusFlags;
    out.virtualFlag = virtualFriend.state == kVirtualStateOnline ? 1 : 0;
    out.level = virtualFriend.level;
    // A friend who is online but has state 0 in this virtual identity is shown as offline.
    if (virtualFriend.state == 0) out.status = kStatusOffline;
}

bool CZTCateFriendObject::GetFriendInfo(const CZTVirtualFriendKey& key, CZTFriendInfo& out) const {
    const CZTRealFriendInfo* real = FindRealFriend(key.oidFriend);
    const CZTVirtualFriendInfo* virtualFriend = FindVirtualFriend(key);
    // Both halves are needed. If either is missing, out is not touched.
    if (!real || !virtualFriend) return false;
    BuildFriendInfo(*real, *virtualFriend, out);
    return true;
}

bool CZTCateFriendObject::GetFriendInfosOfRealFriend(uint64_t oid, std::vector<CZTFriendInfo>& out) const {
    const CZTRealFriendInfo* real = FindRealFriend(oid);
    if (!real) return false;
    // Cleared only once the oid is known. A real friend without virtual friends gives an empty
    // list and true.
    out.clear();
    for (auto it = virtualFriends_.lower_bound(FirstKeyOf(oid)); it != virtualFriends_.end() && it->first.oidFriend == oid;
         ++it) {
        BuildFriendInfo(*real, it->second, out.emplace_back());
    }
    return true;
}

bool CZTCateFriendObject::GetCategoryWithFriends(uint32_t code, CZTCateFriendInfo& out) const {
    const CZTCategoryInfo* category = FindCategory(code);
    if (!category) return false;
    CopyCategoryPart(*category, out);
    out.friends.clear();
    auto [it, end] = membership_.equal_range(code);
    for (; it != end; ++it) {
        const CZTRealFriendInfo* real = FindRealFriend(it->second.key.oidFriend);
        // A membership whose friend is not stored is left out of the list instead of failing the
        // whole category.
        if (real && it->second.virtualFriend) BuildFriendInfo(*real, *it->second.virtualFriend, out.friends.emplace_back());
    }
    return true;
}

bool CZTCateFriendObject::GetCategoryFriendLists(std::vector<CZTCateFriendInfo>& out, uint32_t ownerGameCode,
                                                 uint32_t ownerVirtualIDcode) const {
    out.clear();
    for (const CZTCategoryInfo& c : categories_) {
        // Each owner word filters on its own, and 0 lets everything through: (5, 0) returns all
        // categories of game 5.
        if ((ownerGameCode == 0 || c.ownerGameCode == ownerGameCode) &&
            (ownerVirtualIDcode == 0 || c.ownerVirtualIDcode == ownerVirtualIDcode)) {
            GetCategoryWithFriends(c.categoryCode, out.emplace_back());
        }
    }
    return true;
}

// Lists the virtual friends that are in no category, for one owner or for all.
bool CZTCateFriendObject::GetFriendInfoList(std::vector<CZTFriendInfo>& out, uint32_t gameCode,
                                            uint32_t virtualIDcode) const {
    const uint32_t ownerGameCode = links_.registeredGameCode ? links_.registeredGameCode(gameCode) : gameCode;
    // A missing virtual code becomes 1: game 5 with code 0, and no registeredGameCode link, looks
    // for the owner {5, 1}.
    const CZTVirtualUserKey owner{ownerGameCode, virtualIDcode != 0 ? virtualIDcode : 1};
    out.clear();
    for (const auto& [key, info] : virtualFriends_) {
        // An owner game code of 0 switches the owner filter off altogether, even if a virtual code
        // was given.
        if (HasMembership(0, key) || (ownerGameCode != 0 && key.keyOwner != owner)) continue;
        if (const CZTRealFriendInfo* real = FindRealFriend(key.oidFriend)) BuildFriendInfo(*real, info, out.emplace_back());
    }
    return true;
}

// ---- wire form ----

CZTCateFriendWireForm CZTCateFriendObject::WireForm() const {
    CZTCateFriendWireForm form;
    for (const auto& [oid, info] : realFriends_) form.realFriends.push_back(info);
    for (const auto& [key, info] : virtualFriends_) form.virtualFriends.push_back(info);
    form.categories = categories_;
    // Only the code and the key are written. The pointer has no meaning outside this object, and
    // Load makes it anew.
    for (const auto& [code, member] : membership_) form.memberships.push_back({code, member.key});
    return form;
}

void CZTCateFriendObject::Load(const CZTCateFriendWireForm& form) {
    // The lists alone: what a copy keeps beside them (the service's reachability of its friends)
    // belongs to the session, which a list loaded in the middle of it does not end.
    CZTCateFriendObject::Clear();
    // Of entries with the same key the first in the form is kept. The Can... hooks are not asked
    // and the listener is not told.
    for (const CZTRealFriendInfo& info : form.realFriends) realFriends_.try_emplace(info.userKey, info);
    for (const CZTVirtualFriendInfo& info : form.virtualFriends) virtualFriends_.try_emplace(info.key, info);
    categories_ = form.categories;
    for (const CZTCategoryMember& m : form.memberships) membership_.emplace(m.categoryCode, Member{m.key});
    // The memberships were stored without pointers, so this must follow once the virtual friends
    // are in place.
    Relink();
}

int CZTCateFriendObject::EncodeBody(CZTStreamWriter& out) const {
    const CZTCateFriendWireForm form = WireForm();
    wire::Kinds<CZTCateFriendWireForm>().Write(form, out);
    // The pieces are not checked while they are written; the stream's failure state at the end
    // decides.
    return out.Stream().HasFailed() ? 0 : 1;
}

int CZTCateFriendObject::Encode(CZTSimpleStream& stream) const {
    // Wraps the body in a section of its own, with a header; the result depends on whether that
    // section closes.
    CZTSerializableEncoder section(stream, Header());
    EncodeBody(section);
    return section.Close() ? 1 : 0;
}

int CZTCateFriendObject::EncodeAsBase(CZTStreamWriter& out) const {
    // In layout 1 the body goes straight into the section of the enclosing record; in others it
    // gets its own section.
    return layout == 1 ? EncodeBody(out) : Encode(out.Stream());
}

int CZTCateFriendObject::DecodeBody(CZTSerializableDecoder& in) {
    // The old lists go before anything is read, so a refused body leaves this object empty and not
    // with its former friends.
    Clear();
    // Read into a separate form first, so that a body that breaks off halfway never reaches the
    // lists.
    CZTCateFriendWireForm form;
    CZTStrictSectionReader reader(in);
    wire::Kinds<CZTCateFriendWireForm>().Read(form, reader);
    if (reader.IsRefused()) return 0;  // nothing of a damaged body is kept
    Load(form);
    return in.IsAccepted() ? 1 : 0;
}

int CZTCateFriendObject::Decode(CZTSimpleStream& stream) {
    CZTSerializableDecoder section(stream, tag);
    // A section that is not accepted leaves the present lists untouched, since DecodeBody has not
    // run yet.
    if (!section.IsAccepted()) return 0;
    cryptorVersion = stream.GetCryptorVersion();
    return DecodeBody(section);
}

int CZTCateFriendObject::DecodeAsBase(CZTSerializableDecoder& in) {
    // The counterpart of EncodeAsBase: layout 2 carries a nested section, which Decode opens on
    // the same stream, while any other has the body directly in the enclosing one.
    if (in.GetLayout() != 2) return DecodeBody(in);
    return Decode(in.Stream());
}
