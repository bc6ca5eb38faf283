/*
 * Answers the friend-list, single-friend and new-friend calls. The two queries return 0 for an
 * unattached client; otherwise they read the friend cache inside its With callback and pass what
 * they hand back through PrepareFriendForHost. A new-friend request takes the other direction: its
 * blank words are filled in, its requestee name is checked, and the completed call goes to the
 * service.
 */
#include "client/friend_calls.h"

#include "client/client_object.h"
#include "client/nickname_check.h"

uint32_t AnswerCall(CZTClientObject& client, CZTGetFriendListFunc& call) {
    call.categories.clear();
    call.uncategorized.clear();
    if (!client.attached()) return 0;
    // Just this pair is rewritten: 0xFFFFFFFF with id 0 becomes the client's known game with id 1.
    // Other pairs, (0, 0) among them, reach the cache as given.
    if (call.uGameCode == 0xFFFFFFFFu && call.uVirtualIDcode == 0) {
        call.uGameCode = client.knownGameCode();
        call.uVirtualIDcode = 1;
    }
    // A failed category query skips the second one, so uncategorized stays empty and the result is
    // 0.
    const bool listed = client.friendCache().With([&](CZTCateFriendDllObject& list) {
        return list.GetCategoryFriendLists(call.categories, call.uGameCode, call.uVirtualIDcode) &&
               list.GetFriendInfoList(call.uncategorized, call.uGameCode, call.uVirtualIDcode);
    });
    for (CZTCateFriendInfo& category : call.categories)
        for (CZTFriendInfo& record : category.friends) PrepareFriendForHost(record);
    for (CZTFriendInfo& record : call.uncategorized) PrepareFriendForHost(record);
    return listed ? 1 : 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetFriendInfoFunc& call) {
    if (!client.attached()) return 0;
    const bool found = client.friendCache().With(
        [&](CZTCateFriendDllObject& list) { return list.GetFriendInfo(call.key, call.friendInfo); });
    if (found) PrepareFriendForHost(call.friendInfo);
    return found ? 1 : 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTRequestNewFriendFunc& call) {
    // Each identity word left 0 takes the caller's own; the requestee's game is the requester's.
    CZTRequestNewFriendData& request = call.requestData;
    if (request.requesterGameCode == 0) request.requesterGameCode = client.knownGameCode();
    if (request.requesterVirtualIDcode == 0) request.requesterVirtualIDcode = 1;
    // The requester's game must be settled by now, because this word and the identity's game copy
    // it.
    if (request.requesteeGameCode == 0) request.requesteeGameCode = request.requesterGameCode;
    if (request.identityGameCode == 0) request.identityGameCode = request.requesterGameCode;
    if (request.identityVirtualIDcode == 0) {
        request.identityVirtualIDcode = client.ownData().ownVirtualUser().uVirtualIDcode;
    }
    // The check runs under the completed requester game; an empty result ends the call before
    // anything is sent.
    const std::u16string requestee = CheckCharacterNickname(request.requesteeLoginID.view(), request.requesterGameCode);
    if (requestee.empty()) return 0;
    request.requesteeLoginID.Assign(requestee);
    return client.SendFuncToService(call, client.sliceMs());
}
