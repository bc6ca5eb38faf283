/*
 * Turns ten call classes into five kinds of report on the client's one character link. The 32-bit
 * and 64-bit overloads differ in the type of the character number alone, so both go through the
 * Report template, which widens the number and adds the user and game code held by the client at
 * that moment. The link keeps the outcome, and Report reads it back as the reply result.
 */
#include "client/character_calls.h"

#include "client/character_link.h"
#include "client/client_object.h"

namespace {

// Every character call names its character by the same three fields; the 32-bit family's number
// is the low half of the serial.
template <class Call>
uint32_t Report(CZTClientObject& client, CharacterReport kind, const Call& call, uint32_t suppressSync = 0) {
    const uint32_t userSerial = client.ownData().ownUserSerial();
    CBqGameCharacterLink& link = client.characterLink();
    link.Request(kind, userSerial, client.gameCode(), call.characterName.view(), uint64_t(call.characterNumber),
                 call.serverCode, suppressSync);
    // Read after Request, which is what sets it; the cast turns -1 into 0xFFFFFFFF.
    return static_cast<uint32_t>(link.lastResultCode());
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLoginFunc& call) {
    return Report(client, CharacterReport::Login, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLogoutFunc& call) {
    return Report(client, CharacterReport::Logout, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterRemoveFunc& call) {
    return Report(client, CharacterReport::Remove, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterChangeNameFunc& call) {
    return Report(client, CharacterReport::Rename, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLogin64Func& call) {
    return Report(client, CharacterReport::Login, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLogout64Func& call) {
    return Report(client, CharacterReport::Logout, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterRemove64Func& call) {
    return Report(client, CharacterReport::Remove, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterChangeName64Func& call) {
    return Report(client, CharacterReport::Rename, call);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterSyncFunc& call) {
    // The sync calls alone pass a flag; nonzero means that nothing is sent.
    return Report(client, CharacterReport::Sync, call, call.skipFlag);
}
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterSync64Func& call) {
    return Report(client, CharacterReport::Sync, call, call.skipFlag);
}
