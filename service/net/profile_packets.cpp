/*
 * Applies server packets about users, messages, searches and attendance to the service and posts
 * events that tell the clients. The handlers keep nothing between calls: each works on the service
 * and the packet it is given. Where a handler changes the service's state it does so before
 * posting, so an event does not run ahead of what it announces. Packets that don't concern this
 * user or answer nothing are dropped without an event.
 */
#include "service/net/profile_packets.h"

#include <memory>

#include "serial/events/connection_events.h"
#include "serial/events/friend_events.h"
#include "serial/events/message_events.h"
#include "serial/events/report_events.h"
#include "service/core/zt_client.h"
#include "service/net/packets/account.h"
#include "service/net/packets/notes.h"
#include "service/net/packets/server_data.h"

namespace {

constexpr uint32_t kWholeRecord = 1;
constexpr uint32_t kChangedStatus = 0x2, kChangedStatusText = 0x4, kChangedNickname = 0x8, kChangedFlags = 0x80;
constexpr uint32_t kRefreshOwnRecord = 1;
constexpr uint32_t kNicknameChanged = 3;
constexpr uint32_t kServerMessage = 1, kCustomMessage = 2;
// The messenger's own games, whose attendance answer decides the statistics.
constexpr uint32_t kMessengerGame = 0x10000, kMessengerGameToo = 0x10002;

}  // namespace

void OnUserInfoChangedPacket(CZTClient& service, const CUserInfoChangedPacket& packet) {
    CZTRealUserInfo& self = service.selfInfo();
    const CZTRealUserInfo& given = packet.user;
    const uint32_t change = packet.changeMask;
    // Compared as a whole value, not tested as a bit: a change word of 0x3 goes to the other
    // branch, where only its 0x2 counts and the status alone is taken.
    if (change == kWholeRecord) {
        self = given;
        // Both branches hand the status to SetStatus; copying the record alone would bypass it.
        service.SetStatus(given.status);
    } else {
        if (change & kChangedStatus) service.SetStatus(given.status);
        if (change & kChangedStatusText) self.Word = given.Word;
        if (change & kChangedNickname) self.szNickName = given.szNickName;
        if (change & kChangedFlags) self.flags = given.flags;
    }
    service.PostEvent(std::make_unique<CZTRefreshEvent>(kRefreshOwnRecord));
    if (change & kChangedNickname) service.PostEvent(std::make_unique<CZTRefreshMessageEvent>(kNicknameChanged));
    // Comes last because the sessions send the own member record again; called earlier, they would
    // send the old values.
    service.RefreshSessionMemberInfo();
}

void OnMessagePacket(CZTClient& service, const CMessagePacket& packet) {
    CZTMessageData message;
    message.messageType = packet.messageKind;
    message.text = packet.text;
    // The class only picks the event and the kind travels inside the message. The two tests
    // exclude each other, so a packet posts one event at most.
    if (packet.messageClass == kServerMessage) service.PostEvent(std::make_unique<CZTServerMessageEvent>(message));
    if (packet.messageClass == kCustomMessage) service.PostEvent(std::make_unique<CZTCustomMessageEvent>(message));
}

void OnGetUserInfoPacket(CZTClient& service, const CGetUserInfoPacket& packet) {
    if (packet.found == 0) return;  // a question, not an answer
    // A copy, because the packet is const and the login name may have to be filled in.
    CZTRealUserInfo user = packet.user;
    if (user.userKey == 0) user.szLoginID = packet.loginID;  // no such user: the name asked about
    service.PostEvent(std::make_unique<CZTUserInfoEvent>(user));
}

void OnFindUserReplyPacket(CZTClient& service, const CFindUserReplyPacket& packet) {
    if (packet.userKey != service.selfInfo().userKey) return;
    // The answer to an older search would mix its results into the latest one's.
    if (!service.AddSearchResults(packet.searchSerial, packet.results)) return;
    // The event carries just the serial; the results themselves stay with the service.
    service.PostEvent(std::make_unique<CZTFindUserReplyEvent>(packet.searchSerial));
}

void OnCustomNotifyPacket(CZTClient& service, const CCustomNotifyPacket& packet) {
    service.PostEvent(std::make_unique<CZTCustomNotifyEvent>(packet.notification));
}

void OnAttendanceEventPacket(CZTClient& service, const CAttendanceEventPacket& packet) {
    const bool messengerGame = packet.gameCode == kMessengerGame || packet.gameCode == kMessengerGameToo;
    // Every answer sets the switch, so one for another game also turns the statistics off: game
    // 0x10001 with result 1 gives false. The event below is posted either way.
    service.statistics().SetEnabled(packet.result != 0 && messengerGame);
    service.PostEvent(std::make_unique<CZTAttendanceEventEvent>(packet.gameCode, packet.result));
}
