#include "calls/cate_friend_object.h"

#include "serial/strict_section_reader.h"

#include <algorithm>
#include <string_view>
#include <tuple>

namespace {

// The smallest key of the oid: where its virtual friends begin in key order.
CZTVirtualFriendKey FirstKeyOf(uint64_t oid) {
    CZTVirtualFriendKey key;
    key.oidFriend = oid;
    return key;
}

bool Given(const CZTVirtualUserKey& key) { return key.uGameCode != 0 || key.uVirtualIDcode != 0; }

char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return Folded(x) == Folded(y);
           });
}

// The markers the server uses inside category names.
bool NameAllowed(std::u16string_view name) {
    return name.find(u"_#") == std::u16string_view::npos && name.find(u"#_") == std::u16string_view::npos;
}

bool AllIdentityWordsGiven(const CZTVirtualFriendKey& key) {
    return key.keyOwner.uGameCode != 0 && key.keyOwner.uVirtualIDcode != 0 && key.keyVirtual.uGameCode != 0 &&
           key.keyVirtual.uVirtualIDcode != 0;
}

uint8_t AsDefault(uint8_t flags) {
    return uint8_t((flags & 0xE7) | CZTCateFriendObject::kDefaultCategory | CZTCateFriendObject::kUndeletable);
}

}  // namespace

bool CZTCateFriendObject::KeyOrder::operator()(const CZTVirtualFriendKey& a, const CZTVirtualFriendKey& b) const {
    return std::tie(a.oidFriend, a.keyOwner.uGameCode, a.keyOwner.uVirtualIDcode, a.keyVirtual.uGameCode,
                    a.keyVirtual.uVirtualIDcode) < std::tie(b.oidFriend, b.keyOwner.uGameCode,
                                                            b.keyOwner.uVirtualIDcode, b.keyVirtual.uGameCode,
                                                            b.keyVirtual.uVirtualIDcode);
}

// ---- real friends ----

const CZTRealFriendInfo* CZTCateFriendObject::FindRealFriend(uint64_t oid) const {
    const auto it = realFriends_.find(oid);
    return it == realFriends_.end() ? nullptr : &it->second;
}

CZTRealFriendInfo* CZTCateFriendObject::FindRealFriend(uint64_t oid) {
    const auto it = realFriends_.find(oid);
    return it == realFriends_.end() ? nullptr : &it->second;
}

bool CZTCateFriendObject::AddRealFriend(const CZTRealFriendInfo& info) {
    return realFriends_.try_emplace(info.userKey, info).second;
}

bool CZTCateFriendObject::RemoveRealFriend(uint64_t oid) {
    if (HasVirtualFriendsOf(oid)) return false;
    return realFriends_.erase(oid) == 1;
}

// ---- virtual friends ----

bool CZTCateFriendObject::HasVirtualFriendsOf(uint64_t oid) const {
    const auto it = virtualFriends_.lower_bound(FirstKeyOf(oid));
    return it != virtualFriends_.end() && it->first.oidFriend == oid;
}

const CZTVirtualFriendInfo* CZTCateFriendObject::FindVirtualFriend(const CZTVirtualFriendKey& key) const {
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

bool CZTCateFriendObject::AddVirtualFriend(const CZTVirtualFriendInfo& info) {
    if (FindVirtualFriend(info.key)) return false;
    virtualFriends_.emplace(info.key, info);
    Relink();
    if (const CZTCategoryInfo* home = FindDefaultCategory(info.key.keyOwner)) {
        AddVirtualFriendToCategory(home->categoryCode, info.key);
    }
    return true;
}

bool CZTCateFriendObject::RemoveVirtualFriend(const CZTVirtualFriendKey& key) {
    if (HasMembership(0, key)) return false;
    const CZTVirtualFriendInfo* found = FindVirtualFriend(key);
    if (!found) return true;
    const uint64_t oid = found->key.oidFriend;
    virtualFriends_.erase(found->key);
    if (!HasVirtualFriendsOf(oid)) realFriends_.erase(oid);
    Relink();
    return true;
}

// ---- categories ----

const CZTCategoryInfo* CZTCateFriendObject::FindCategory(uint32_t code) const {
    const auto it = std::find_if(categories_.begin(), categories_.end(),
                                 [&](const CZTCategoryInfo& c) { return c.categoryCode == code; });
    return it == categories_.end() ? nullptr : &*it;
}

const CZTCategoryInfo* CZTCateFriendObject::FindDefaultCategory(const CZTVirtualUserKey& owner) const {
    for (const CZTCategoryInfo& c : categories_) {
        if ((c.categoryFlags & kDefaultCategory) && c.ownerGameCode == owner.uGameCode &&
            c.ownerVirtualIDcode == owner.uVirtualIDcode) {
            return &c;
        }
    }
    return nullptr;
}

uint32_t CZTCateFriendObject::AddCategory(const CZTCategoryInfo& info) {
    if (!NameAllowed(info.name.view())) return Refuse(kErrorNameNotAllowed);
    CZTCategoryInfo added = info;
    const CZTVirtualUserKey owner{info.ownerGameCode, info.ownerVirtualIDcode};
    if (info.categoryFlags & kDefaultCategory) {
        if (FindDefaultCategory(owner)) return Refuse(kErrorDefaultCategoryExists);
        added.categoryFlags = AsDefault(info.categoryFlags);
    } else if (categories_.size() >= kMaxCategories) {
        return Refuse(kErrorTooManyCategories);
    }
    for (const CZTCategoryInfo& c : categories_) {
        const bool sameOwner = !Given(owner) || (c.ownerGameCode == owner.uGameCode &&
                                                 c.ownerVirtualIDcode == owner.uVirtualIDcode);
        if (sameOwner && SameIgnoringCase(c.name.view(), info.name.view())) return Refuse(kErrorCategoryNameTaken);
    }
    categories_.push_back(added);
    return added.categoryCode;
}

bool CZTCateFriendObject::DeleteCategory(uint32_t code, bool force) {
    const CZTCategoryInfo* category = FindCategory(code);
    if (!category) return Refuse(kErrorNoSuchCategory);
    if (!force && (category->categoryFlags & kUndeletable)) return Refuse(kErrorCategoryUndeletable);
    if (CategoryHasMembers(code)) return Refuse(kErrorCategoryNotEmpty);
    categories_.erase(categories_.begin() + (category - categories_.data()));
    return true;
}

// ---- membership ----

bool CZTCateFriendObject::HasMembership(uint32_t code, const CZTVirtualFriendKey& key) const {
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
    if (code == 0 || !AllIdentityWordsGiven(key)) return Refuse(kNoFriendListError);
    const CZTCategoryInfo* category = FindCategory(code);
    if (!category) return Refuse(kErrorNoSuchCategory);
    if (category->categoryFlags & kClosedToNew) return Refuse(kErrorCategoryClosedToNew);
    if (category->ownerGameCode != key.keyOwner.uGameCode || category->ownerVirtualIDcode != key.keyOwner.uVirtualIDcode) {
        return Refuse(kNoFriendListError);
    }
    if (HasMembership(code, key)) return Refuse(kErrorAlreadyInCategory);
    if (!FindVirtualFriend(key)) return Refuse(kErrorNoSuchFriend);
    membership_.emplace(code, Member{key, FindVirtualFriend(key)});
    return true;
}

bool CZTCateFriendObject::DeleteVirtualFriendFromCategory(uint32_t code, const CZTVirtualFriendKey& key, bool force) {
    if (!AllIdentityWordsGiven(key)) return Refuse(kNoFriendListError);
    if (code == 0 && !HasMembership(0, key)) {
        RemoveVirtualFriend(key);
        return true;
    }
    const CZTCategoryInfo* category = FindCategory(code);
    if (!category) return Refuse(kErrorNoSuchCategory);
    if (!force && (category->categoryFlags & kKeepsMembers)) return Refuse(kErrorCategoryKeepsFriends);
    auto [it, end] = membership_.equal_range(code);
    it = std::find_if(it, end, [&](const auto& entry) { return entry.second.key == key; });
    if (it == end) return Refuse(kErrorNoSuchCategory);
    membership_.erase(it);
    if (!HasMembership(0, key)) RemoveVirtualFriend(key);
    return true;
}

void CZTCateFriendObject::Clear() {
    realFriends_.clear();
    virtualFriends_.clear();
    categories_.clear();
    membership_.clear();
}

void CZTCateFriendObject::Relink() {
    for (auto& [code, member] : membership_) member.virtualFriend = FindVirtualFriend(member.key);
}

// ---- wire form ----

CZTCateFriendWireForm CZTCateFriendObject::WireForm() const {
    CZTCateFriendWireForm form;
    for (const auto& [oid, info] : realFriends_) form.realFriends.push_back(info);
    for (const auto& [key, info] : virtualFriends_) form.virtualFriends.push_back(info);
    form.categories = categories_;
    for (const auto& [code, member] : membership_) form.memberships.push_back({code, member.key});
    return form;
}

void CZTCateFriendObject::Load(const CZTCateFriendWireForm& form) {
    Clear();
    for (const CZTRealFriendInfo& info : form.realFriends) realFriends_.try_emplace(info.userKey, info);
    for (const CZTVirtualFriendInfo& info : form.virtualFriends) virtualFriends_.try_emplace(info.key, info);
    categories_ = form.categories;
    for (const CZTCategoryMember& m : form.memberships) membership_.emplace(m.categoryCode, Member{m.key});
    Relink();
}

int CZTCateFriendObject::EncodeBody(CZTStreamWriter& out) const {
    const CZTCateFriendWireForm form = WireForm();
    wire::Kinds<CZTCateFriendWireForm>().Write(form, out);
    return out.Stream().HasFailed() ? 0 : 1;
}

int CZTCateFriendObject::Encode(CZTSimpleStream& stream) const {
    CZTSerializableEncoder section(stream, Header());
    EncodeBody(section);
    return section.Close() ? 1 : 0;
}

int CZTCateFriendObject::EncodeAsBase(CZTStreamWriter& out) const {
    return layout == 1 ? EncodeBody(out) : Encode(out.Stream());
}

int CZTCateFriendObject::DecodeBody(CZTSerializableDecoder& in) {
    Clear();
    CZTCateFriendWireForm form;
    CZTStrictSectionReader reader(in);
    wire::Kinds<CZTCateFriendWireForm>().Read(form, reader);
    if (reader.IsRefused()) return 0;  // nothing of a damaged body is kept
    Load(form);
    return in.IsAccepted() ? 1 : 0;
}

int CZTCateFriendObject::Decode(CZTSimpleStream& stream) {
    CZTSerializableDecoder section(stream, tag);
    if (!section.IsAccepted()) return 0;
    cryptorVersion = stream.GetCryptorVersion();
    return DecodeBody(section);
}

int CZTCateFriendObject::DecodeAsBase(CZTSerializableDecoder& in) {
    if (in.GetLayout() != 2) return DecodeBody(in);
    return Decode(in.Stream());
}
