// Wrappers of the friend, category, block-list, note and guild-presence calls.
#include "calls/block_list.h"
#include "calls/categories.h"
#include "calls/friends.h"
#include "calls/guild.h"
#include "calls/notes.h"
#include "gameapi/call_helpers.h"
#include "gameapi/client_object.h"

using namespace gameapi;

// Turns the flag into a game code for GetFriendListEx: true gives 0 and false gives 0xFFFFFFFF,
// with a virtual ID code of 0 either way. Any change to how the two lists are filled belongs in
// GetFriendListEx.
int CZTCOClientObject::GetFriendList(std::vector<CZTCateFriendInfo>& categories, std::vector<CZTFriendInfo>& friends,
                                     bool all) {
    return GetFriendListEx(categories, friends, all ? 0 : 0xFFFFFFFF, 0);
}

// The two outputs do not overlap in source: categories takes the call's category list, while
// friends takes only the entries the call reports as uncategorized. A caller who wants everyone
// has to read both. The vectors are moved out of the call, so earlier contents are replaced, not
// appended to.
int CZTCOClientObject::GetFriendListEx(std::vector<CZTCateFriendInfo>& categories,
                                       std::vector<CZTFriendInfo>& friends, uint32_t gameCode,
                                       uint32_t virtualIdCode) {
    return Run([&] { return CZTGetFriendListFunc(gameCode, virtualIdCode); },
               CopiedOnSuccess([&](CZTGetFriendListFunc& c) {
                   categories = std::move(c.categories);
                   friends = std::move(c.uncategorized);
               }));
}

int CZTCOClientObject::GetFriendInfo(CZTVirtualFriendKey key, CZTFriendInfo& out) {
    return Run([&] { return CZTGetFriendInfoFunc(key); },
               CopiedOnSuccess([&](CZTGetFriendInfoFunc& c) { out = c.friendInfo; }));
}

// The third parameter has no name and is ignored, so its value never reaches the request. Both
// text blocks are fixed-size inputs, of 64 for the login ID and 256 for the message.
int CZTCOClientObject::RequestNewFriend(const char* loginIdBlock, const char* messageBlock, uint32_t, uint32_t a,
                                        uint32_t b, uint32_t c, uint32_t d) {
    return Run(
        [&] {
            CZTRequestNewFriendFunc call;
            // A reference into the call, so filling data fills the object that is returned below;
            // a copy here would send an empty request.
            CZTRequestNewFriendData& data = call.requestData;
            // The blocks need not be terminated: neither is read past its size.
            data.requesteeLoginID = Wide(loginIdBlock, 64).get();
            data.message = Wide(messageBlock, 256).get();
            // One code serves both sides: with a = 7, requestee and requester both get game code
            // 7. The identity pair c and d is set separately and may name another game.
            data.requesteeGameCode = a;
            data.requesterGameCode = a;
            data.requesterVirtualIDcode = b;
            data.identityGameCode = c;
            data.identityVirtualIDcode = d;
            return call;
        },
        kResult);
}

// The caller chooses only the request and the answer; the call's third argument is fixed at 0.
int CZTCOClientObject::ConfirmNewFriend(uint32_t requestValue, uint32_t answer) {
    return Run([&] { return CZTConfirmNewFriendFunc(requestValue, answer, 0); }, kResult);
}

int CZTCOClientObject::BlockFriend(CZTVirtualFriendKey key, uint32_t blockFlag) {
    return Run([&] { return CZTBlockFriendFunc(key, blockFlag); }, kResult);
}

int CZTCOClientObject::AddFriendToCategory(CZTVirtualFriendKey key, uint32_t category, uint32_t flag) {
    return Run([&] { return CZTAddFriendToCategoryFunc(key, category, flag); }, kResult);
}

int CZTCOClientObject::DeleteFriendFromCategory(CZTVirtualFriendKey key, uint32_t category, uint32_t flag) {
    return Run([&] { return CZTDeleteFriendFromCategoryFunc(key, category, flag); }, kResult);
}

// Source comes before target. Both are plain uint32_t values, as is flag, so swapped arguments
// compile without complaint and ask for the opposite move.
int CZTCOClientObject::MoveFriendCategory(CZTVirtualFriendKey key, uint32_t source, uint32_t target, uint32_t flag) {
    return Run([&] { return CZTMoveFriendCategoryFunc(key, source, target, flag); }, kResult);
}

// The memo is read up to 32. The Wide temporary ends with the return statement inside the lambda,
// so the call has to keep its own copy of the text; the same holds for the other wrappers that
// pass Wide(...).get() directly.
int CZTCOClientObject::ChangeFriendMemoEx(CZTVirtualFriendKey key, const char* memo) {
    return Run([&] { return CZTChangeFriendMemoExFunc(key, Wide(memo, 32).get()); }, kResult);
}

int CZTCOClientObject::AddCategory(uint32_t gameCode, uint32_t virtualIdCode, const char* name, uint32_t property,
                                   uint32_t allowType) {
    return Run([&] { return CZTAddCategoryFunc(gameCode, virtualIdCode, Wide(name, 32).get(), property, allowType); },
               kResult);
}

int CZTCOClientObject::DeleteCategory(uint32_t category, uint32_t flag) {
    return Run([&] { return CZTDeleteCategoryFunc(category, flag); }, kResult);
}

// Uses the same name limit, 32, as AddCategory. Keep the two equal, or a name accepted at creation
// could be handled differently on renaming.
int CZTCOClientObject::ChangeCategoryName(uint32_t category, const char* name, uint32_t flag) {
    return Run([&] { return CZTChangeCategoryNameFunc(category, Wide(name, 32).get(), flag); }, kResult);
}

int CZTCOClientObject::ChangeCategoryProperty(uint32_t category, uint32_t property, uint32_t flag) {
    return Run([&] { return CZTChangeCategoryPropertyFunc(category, property, flag); }, kResult);
}

int CZTCOClientObject::ChangeCategoryAllowType(uint32_t category, uint32_t allowType, uint32_t flag) {
    return Run([&] { return CZTChangeCategoryAllowTypeFunc(category, allowType, flag); }, kResult);
}

int CZTCOClientObject::GetRejectedUserList(std::vector<CZTRejectedUser>& out) {
    return Run([] { return CZTGetRejectedUserListFunc(); },
               CopiedOnSuccess([&](CZTGetRejectedUserListFunc& c) { out = std::move(c.rejectedUsers); }));
}

int CZTCOClientObject::AppendRejectedUser(const CZTRejectedUser& user) {
    return Run([&] { return CZTAppendRejectedUserFunc(user); }, kResult);
}

int CZTCOClientObject::RemoveRejectedUser(const CZTRejectedUser& user) {
    return Run([&] { return CZTRemoveRejectedUserFunc(user); }, kResult);
}

// The handler ignores the result and returns whatever notes the call holds. An empty vector
// therefore does not tell a failed call from an empty box; GetNoteBox2 reports the result
// separately.
std::vector<CZTNoteInfo> CZTCOClientObject::GetNoteBox(uint32_t box, uint32_t noteNumber) {
    return Run([&] { return CZTGetNoteBoxFunc(box, noteNumber, 0); },
               [](CZTGetNoteBoxFunc& c, int) { return std::move(c.notes); });
}

int CZTCOClientObject::GetNoteBox2(uint32_t box, uint32_t noteNumber, std::vector<CZTNoteInfo2>& out) {
    return Run([&] { return CZTGetNoteBox2Func(box, noteNumber, 0); },
               [&](CZTGetNoteBox2Func& c, int result) {
                   // On a result of 0 the caller's vector keeps its old contents, so the return
                   // value must be checked before out is read.
                   if (result != 0) out = std::move(c.notes);
                   return result;
               });
}

// The sender pair is optional: a senderGameCode of 0 selects the constructor without a sender, and
// senderCharacterNumber is then dropped even if it is set. For example, (0, 12) sends no sender
// data, while (3, 12) sends both values.
int CZTCOClientObject::SendNoteMsg(uint32_t type, uint32_t subType, uint32_t sendFlag, const char* recipients,
                                   const char* message, const char* argument, const char* thirdText,
                                   uint32_t senderGameCode, uint32_t senderCharacterNumber) {
    return Run(
        [&] {
            // Named locals keep the converted texts alive through whichever constructor is chosen
            // below. The limits differ by field: 1024 for recipients, 2048 for the message and 256
            // for each of the other two.
            const CZTWideText to = Wide(recipients, 1024), text = Wide(message, 2048), arg = Wide(argument, 256),
                              third = Wide(thirdText, 256);
            if (senderGameCode != 0) {
                return CZTSendNoteMsgFunc(type, subType, senderGameCode, senderCharacterNumber, to.get(), text.get(),
                                          arg.get(), third.get(), sendFlag);
            }
            return CZTSendNoteMsgFunc(type, subType, to.get(), text.get(), arg.get(), third.get(), sendFlag);
        },
        kResult);
}

namespace {

// Shared body of ProcessNote0 to ProcessNote2, which differ only in the action constant. They call
// it unqualified, so a class member with this same name would hide it.
int ProcessNote(uint32_t action, uint32_t noteNumber) {
    return Run([&] { return CZTProcessNoteFunc(action, noteNumber); }, kResult);
}

}  // namespace

int CZTCOClientObject::ProcessNote0(uint32_t noteNumber) { return ProcessNote(kNoteActionRead, noteNumber); }
int CZTCOClientObject::ProcessNote1(uint32_t noteNumber) { return ProcessNote(kNoteActionKeep, noteNumber); }
int CZTCOClientObject::ProcessNote2(uint32_t noteNumber) { return ProcessNote(kNoteActionRemove, noteNumber); }

// The reason code is reinterpreted as signed, so 0xFFFFFFFF reaches the call as -1. The
// explanation is read up to 4000.
int CZTCOClientObject::SendAccuseNoteMsg(uint32_t reasonCode, const char* explanation, uint32_t noteNumber) {
    return Run([&] { return CZTSendAccuseNoteMsgFunc(int32_t(reasonCode), Wide(explanation, 4000).get(), noteNumber); },
               kResult);
}

// Returns a copy of the call's list whatever the result was, so the caller gets no separate sign
// of failure.
CZTGuildListExInfo CZTCOClientObject::GetMyGuildListEx() {
    return Run([] { return CZTGetMyGuildListExFunc(); },
               [](CZTGetMyGuildListExFunc& c, int) { return CZTGuildListExInfo(c.guildList); });
}

int CZTCOClientObject::MonitorGuildOnlineInfoEx(uint32_t guildKey, uint32_t monitorFlag, uint32_t watcherTag) {
    return Run([&] { return CZTMonitorGuildOnlineInfoExFunc(guildKey, monitorFlag, watcherTag); }, kResult);
}

// Names the guild through a key object and adds its game code and the virtual ID code to the
// request. It takes no watcher tag and passes 0 in that place; MonitorGuildOnlineInfoEx is the one
// that carries a tag.
int CZTCOClientObject::MonitorGuildOnlineInfoExKey(const CZTGuildOnlineKey* key, uint32_t virtualIdCode,
                                                   uint32_t monitorFlag) {
    // The key is dereferenced while the call is built, so null has to be turned away first; no
    // request is made then.
    if (!key) return 0;
    return Run([&] { return CZTMonitorGuildOnlineInfoExFunc(key->GuildKey(), monitorFlag, 0, key->uGameCode, virtualIdCode); },
               kResult);
}
