/*
 * Changes arrive as packets, and the Apply methods check them against the lists held here before
 * storing them, reporting a refusal by false or an empty optional. Kept turns the state into a
 * list of packet texts, and Restore feeds such texts one at a time through the same Apply methods
 * and KeepNote, so restored data meets the same bounds and checks as live requests. That makes the
 * order of Kept's output part of the contract: a category must come before the friends filed in
 * it, and an identity's login before its other changes.
 */
#include "testpeers/messenger/user_state.h"

#include <algorithm>

namespace qmsg {
namespace {

constexpr uint32_t kProfileWord = 0x4;
constexpr uint32_t kProfileNickname = 0x8;

// Takes over the packet, so callers pass a fresh one and do not use it afterwards. A packet that
// yields no text is left out of the list.
void AddKept(std::vector<MessengerUser::Kept>& out, CSPacket* packet) {
    HeldPacket held(packet);
    std::string text = PacketText(*held);
    if (!text.empty()) out.push_back({held->code, std::move(text)});
}

}  // namespace

// The category is deliberately not compared, because one friend may be filed in several
// categories; callers match the code themselves.
bool UserState::Filed::SameFriend(const CCategoryInfoPacket& p) const {
    return friendKey == p.friendKey && friendKeyParts[0] == p.friendKeyParts[0] &&
           friendKeyParts[1] == p.friendKeyParts[1] && friendId == p.friendId;
}

void UserState::ApplyProfile(const CChangeUserInfoPacket& change) {
    // The packet's nickname field carries the status text here, and secondText carries the
    // nickname.
    if (change.changeMask & kProfileWord) word = std::u16string(change.nickname.view());
    if (change.changeMask & kProfileNickname) nickname = std::u16string(change.secondText.view());
}

void UserState::ApplySettings(const CConfigPacket& change) {
    for (int i = 0; i < 4; ++i) {
        if (change.validMask & (1u << i)) settings[i] = change.flags[i];
    }
    // Bits add up over time, so a change of 0x1 followed by one of 0x4 leaves 0x5, and a later
    // change does not forget earlier flags. Bits above the four settings are cut off.
    settingsMask |= change.validMask & 0x0F;
}

// The pointer goes into the vector, so adding or erasing a category makes it invalid.
CZTCategoryInfo* UserState::FindCategory(uint32_t code) {
    for (CZTCategoryInfo& c : categories)
        if (c.categoryCode == code) return &c;
    return nullptr;
}

// The request is also the answer: creating writes the assigned code into it and changing fills in
// the whole category, so the caller's packet is altered on success.
bool UserState::ApplyCategory(CCategoryInfoPacket& request, bool assignCode) {
    const uint32_t code = request.category.categoryCode;
    CZTCategoryInfo* category = request.kind == 1 ? nullptr : FindCategory(code);
    // Finds the request's friend within one given category, so the same lookup serves both ends of
    // a move.
    auto filedAt = [&](uint32_t in) {
        return std::find_if(filed.begin(), filed.end(),
                            [&](const Filed& f) { return f.categoryCode == in && f.SameFriend(request); });
    };
    switch (request.kind) {
        case 1: {
            if (categories.size() >= kMostCategories) return false;
            if (assignCode) {
                uint32_t next = 1;
                // One above the highest code in use: codes 1 and 3 give 4, and the gap at 2 is not
                // filled.
                for (const CZTCategoryInfo& c : categories) next = std::max(next, c.categoryCode + 1);
                request.category.categoryCode = next;
            } else if (code == 0 || FindCategory(code)) {
                return false;
            }
            categories.push_back(request.category);
            return true;
        }
        case 2:
            if (!category) return false;
            // Filed friends know their category only by code. With categories 1 and 2, deleting 2
            // lets the next new category get code 2 again, and friends left behind would turn up
            // in it.
            std::erase_if(filed, [&](const Filed& f) { return f.categoryCode == code; });
            std::erase_if(categories, [&](const CZTCategoryInfo& c) { return c.categoryCode == code; });
            return true;
        case 3:
            if (!category) return false;
            if (request.subKind == 1) {
                category->name = request.category.name;
            } else if (request.subKind == 2) {
                category->categoryFlags = request.category.categoryFlags;
            } else if (request.subKind == 4) {
                category->secondFlags = request.category.secondFlags;
            } else {
                return false;
            }
            request.category = *category;  // the answer carries the whole record
            return true;
        case 4:
            // Only a second filing in the same category is refused; the friend may also stand in
            // another one.
            if (!category || filed.size() >= kMostFiled || filedAt(code) != filed.end()) return false;
            filed.push_back({code, request.friendKey, {request.friendKeyParts[0], request.friendKeyParts[1]},
                             request.friendId});
            return true;
        case 5: {
            const auto at = filedAt(code);
            if (at == filed.end()) return false;
            filed.erase(at);
            return true;
        }
        case 6: {
            const auto at = filedAt(code);
            // The last check also refuses a move to the category the friend is already in, and
            // keeps a friend from standing twice in the target.
            if (at == filed.end() || !FindCategory(request.targetCategoryCode) ||
                filedAt(request.targetCategoryCode) != filed.end())
                return false;
            at->categoryCode = request.targetCategoryCode;
            return true;
        }
        default:
            return false;
    }
}

bool UserState::ApplyVirtualFriend(const CZTVirtualFriendInfo& record) {
    // Known keys are looked for before the bound is tested, so a full list still takes changes to
    // its records.
    for (CZTVirtualFriendInfo& v : virtualFriends) {
        if (v.key == record.key) {
            v = record;
            return true;
        }
    }
    if (virtualFriends.size() >= kMostVirtualFriends) return false;
    virtualFriends.push_back(record);
    return true;
}

bool UserState::KeepNote(HeldPacket note) {
    // The cast also refuses a null note, so each stored entry is a CNoteInfoPacket.
    if (waitingNotes.size() >= kMostWaitingNotes || !dynamic_cast<CNoteInfoPacket*>(note.get())) return false;
    waitingNotes.push_back(std::move(note));
    return true;
}

std::optional<UserState::GameIdentity> UserState::ApplyGameIdentity(const CVirtualUserInfoPacket& change) {
    auto it = std::find_if(gameIdentities.begin(), gameIdentities.end(), [&](const GameIdentity& g) {
        return g.gameCode == change.gameCode && g.virtualID == change.virtualID;
    });
    if (it == gameIdentities.end()) {
        // Only a login may create an identity; another kind for an unknown one changes nothing.
        if (change.kind != 1 || gameIdentities.size() >= kMostGameIdentities) return std::nullopt;
        GameIdentity made;
        made.gameCode = change.gameCode;
        made.virtualID = change.virtualID;
        // The iterator must come from insert, because growing the vector makes the old one invalid
        // and the switch below writes through it.
        it = gameIdentities.insert(gameIdentities.end(), made);
    }
    switch (change.kind) {
        case 1:
            it->nickname = change.nickname;
            it->position = change.position;
            it->loggedIn = true;
            break;
        case 2: it->loggedIn = false; break;
        case 3: it->position = change.position; break;
        case 7: it->level = change.level; break;
        case 9: it->nickname = change.nickname; break;
        case 10: it->metaData = change.metaData; break;
        case 8: {
            // Copied before the erase, after which the iterator no longer names this identity.
            GameIdentity removed = *it;
            removed.loggedIn = false;
            gameIdentities.erase(it);
            return removed;
        }
        default:
            return std::nullopt;
    }
    return *it;
}

std::vector<MessengerUser::Kept> UserState::Kept() const {
    std::vector<MessengerUser::Kept> out;
    // Tests whether a value was set, not whether it has text, so a status text changed to empty is
    // still stated.
    if (word || nickname) {
        auto* p = new CChangeUserInfoPacket;
        if (word) {
            p->changeMask |= kProfileWord;
            p->nickname.Assign(*word);
        }
        if (nickname) {
            p->changeMask |= kProfileNickname;
            p->secondText.Assign(*nickname);
        }
        AddKept(out, p);
    }
    if (settingsMask) {
        auto* p = new CConfigPacket;
        p->validMask = settingsMask;
        std::copy(std::begin(settings), std::end(settings), std::begin(p->flags));
        AddKept(out, p);
    }
    // Categories go out before the filed friends because ApplyCategory refuses to file a friend
    // under a code it cannot find.
    for (const CZTCategoryInfo& c : categories) {
        auto* p = new CCategoryInfoPacket;
        p->kind = 1;
        p->category = c;
        AddKept(out, p);
    }
    for (const Filed& f : filed) {
        auto* p = new CCategoryInfoPacket;
        p->kind = 4;
        p->category.categoryCode = f.categoryCode;
        p->friendKey = f.friendKey;
        p->friendKeyParts[0] = f.friendKeyParts[0];
        p->friendKeyParts[1] = f.friendKeyParts[1];
        p->friendId = f.friendId;
        AddKept(out, p);
    }
    for (const CZTVirtualFriendInfo& v : virtualFriends) {
        auto* p = new CVirtualFriendInfoPacket;
        p->changeKind = 1;
        p->friendInfo = v;
        AddKept(out, p);
    }
    for (const GameIdentity& g : gameIdentities) {
        auto* p = new CVirtualUserInfoPacket;
        p->kind = 1;
        p->gameCode = g.gameCode;
        p->virtualID = g.virtualID;
        p->nickname = g.nickname;
        p->position = g.position;
        AddKept(out, p);
        // A login sets only nickname and position, so level and meta data need packets of their
        // own. Both are filled in each time, but the kind decides which one is read back. An
        // identity with level 12 and some meta data gives three entries; one with neither gives
        // just the login.
        for (const uint32_t kind : {7u, 10u}) {
            if (kind == 7 ? g.level == 0 : g.metaData.view().empty()) continue;
            auto* more = new CVirtualUserInfoPacket;
            more->kind = kind;
            more->gameCode = g.gameCode;
            more->virtualID = g.virtualID;
            more->level = g.level;
            more->metaData = g.metaData;
            AddKept(out, more);
        }
    }
    // Notes skip AddKept, which would take over a packet the state still holds.
    for (const HeldPacket& note : waitingNotes) {
        std::string text = PacketText(*note);
        if (!text.empty()) out.push_back({note->code, std::move(text)});
    }
    return out;
}

bool UserState::Restore(const MessengerUser::Kept& kept) {
    HeldPacket packet = PacketFromText(kept.code, kept.text);
    if (!packet) return false;
    if (auto* p = dynamic_cast<CChangeUserInfoPacket*>(packet.get())) {
        ApplyProfile(*p);
        return true;
    }
    if (auto* p = dynamic_cast<CConfigPacket*>(packet.get())) {
        ApplySettings(*p);
        return true;
    }
    // Passing false keeps the stored category code instead of assigning a new one.
    if (auto* p = dynamic_cast<CCategoryInfoPacket*>(packet.get())) return ApplyCategory(*p, false);
    if (auto* p = dynamic_cast<CVirtualFriendInfoPacket*>(packet.get())) return ApplyVirtualFriend(p->friendInfo);
    if (dynamic_cast<CNoteInfoPacket*>(packet.get())) return KeepNote(std::move(packet));
    if (auto* p = dynamic_cast<CVirtualUserInfoPacket*>(packet.get())) {
        // Kept identities come back logged out: a login logs them in again.
        const auto restored = ApplyGameIdentity(*p);
        // This clears the flag on all identities, not just the restored one, so entries should be
        // restored before the user logs any in.
        for (GameIdentity& g : gameIdentities) g.loggedIn = false;
        return restored.has_value();
    }
    return false;
}

}  // namespace qmsg
