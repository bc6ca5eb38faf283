/*
 * Turns note packets into events for the service and note calls into packets for the main
 * connection. An arriving note has its addressed character settled before its two events are
 * posted, and a server reply becomes one text message. An outgoing note is masked, cut and sent,
 * and the call is answered with whether the sender accepted it.
 */
#include "service/net/note_packets.h"

#include <memory>
#include <utility>

#include "config/client_string.h"
#include "serial/events/message_events.h"
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint8_t kReplySent = 0;
constexpr uint8_t kReplyRefused = 32;
constexpr uint32_t kTextSent = 85;
constexpr uint32_t kTextRefused = 91;
constexpr uint32_t kTextSomeFailed = 84;
constexpr uint32_t kTextUnknownResult = 0;
constexpr std::size_t kMostMessageUnits = 4095;
constexpr std::size_t kMostNoteUnits = 2047;

std::u16string_view Text(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    return text ? std::u16string_view(text) : std::u16string_view();
}

uint32_t TextOfRecipientResult(uint8_t result) {
    // Results match as whole values, not as bits: 3 is not read as 1 and 2 but falls through to
    // text 0.
    static constexpr std::pair<uint8_t, uint32_t> kTexts[] = {{1, 86}, {2, 87}, {4, 88}, {8, 89}, {16, 90}, {32, 91}};
    for (const auto& [value, id] : kTexts) {
        if (value == result) return id;
    }
    return kTextUnknownResult;
}

}  // namespace

std::u16string ComposeNoteReplyText(const CNoteReplyPacket& packet) {
    std::u16string text;
    if (packet.result == kReplySent) {
        text = Text(kTextSent);
    } else if (packet.result == kReplyRefused) {
        text = Text(kTextRefused);
    } else {
        text = Text(kTextSomeFailed);
        // This line feed plus the one before each recipient leaves a blank line after the heading;
        // without recipients the text ends in a single line feed.
        text += u'\n';
        for (const CNoteRecipientResult& r : packet.recipients) {
            text += u'\n';
            text += r.name.view();
            text += u": ";
            text += Text(TextOfRecipientResult(r.result));
        }
    }
    if (text.size() > kMostMessageUnits) text.resize(kMostMessageUnits);
    return text;
}

void OnNoteInfoPacket(CZTClient& service, const CNoteInfoPacket& packet) {
    CZTNoteInfo2 note = packet.note;
    CZTCharacter& addressed = note.sender;
    // Comes before the search so that a matching nickname still overrides the 1, while a note
    // without a match keeps it.
    if (addressed.characterNumber == 0) addressed.characterNumber = 1;
    if (!addressed.characterId.view().empty()) {
        for (const CZTVirtualUserInfo& own : service.myVirtualUsers()) {
            if (own.uGameCode == addressed.gameCode && own.szNickName.view() == addressed.characterId.view()) {
                addressed.characterNumber = own.uVirtualIDcode;
                break;
            }
        }
    }
    service.PostEvent(std::make_unique<CZTNoteInstantMsgEvent>(note));
    service.PostEvent(std::make_unique<CZTNoteInfoEvent>(note));
}

void OnNoteReplyPacket(CZTClient& service, const CNoteReplyPacket& packet) {
    CZTMessageData message;
    message.messageType = CZTMessageData::kServiceText;
    message.text.Assign(ComposeNoteReplyText(packet));
    service.PostEvent(std::make_unique<CZTCustomMessageEvent>(message));
}

void NoteCallServer::OnSendNoteInfo(CZTSendNoteInfoFunc& call) {
    std::u16string masked = service_.MaskRestrictedWords(call.note.sender.gameCode, call.note.message.c_str());
    // Cut after masking, so the limit holds for the text that is really sent.
    if (masked.size() > kMostNoteUnits) masked.resize(kMostNoteUnits);
    auto* packet = new CNoteInfoPacket;
    packet->requestValue = uint8_t(call.mode);
    packet->note = call.note;
    packet->note.message.Assign(masked);
    packet->gameCode = service_.clients().GameCodeOf(call.callerValue);
    const bool sent = main_.SendMainPacket(*packet);
    // Gives up the reference held here whether or not the packet was accepted; a sender that keeps
    // it needs a reference of its own.
    packet->Release();
    AnswerCall(call, sent ? 1 : 0);
}
