// Notes (offline messages) on the main connection: a note that arrives (27), the server's reply
// about a note sent (28), and the note call that sends one (0x6004 of mode 2, as packet 27).
#pragma once

#include <string>

#include "service/core/note_call_handler.h"
#include "service/net/main_packet_sender.h"
#include "service/net/packets/notes.h"

class CZTClient;

// The reply's text: text 85 for result 0, text 91 for result 32; for any other result text 84, a
// line feed, and per recipient "\n<name>: <text of its result>" (1 -> 86, 2 -> 87, 4 -> 88,
// 8 -> 89, 16 -> 90, 32 -> 91, any other -> 0). Texts are the client strings of the current locale;
// the whole is cut to 4095 units.
std::u16string ComposeNoteReplyText(const CNoteReplyPacket& packet);

// Packet 27: the addressed character's virtual id code 0 becomes 1, and a nickname that names one
// of the own virtual users of that game takes its code; then 0x1008 and 0x1016 are posted.
void OnNoteInfoPacket(CZTClient& service, const CNoteInfoPacket& packet);
// Packet 28: posts 0x1007 of kind 3 with the composed text.
void OnNoteReplyPacket(CZTClient& service, const CNoteReplyPacket& packet);

// Call 0x6004 of mode 2: the note's text masked in the category of its character's game, cut to
// 2047 units, sent as packet 27 with the game code of the calling process (0 when not attached).
class NoteCallServer : public NoteCallHandler {
public:
    // Both outlive this object.
    NoteCallServer(CZTClient& service, MainPacketSender& main) : service_(service), main_(main) {}
    void OnSendNoteInfo(CZTSendNoteInfoFunc& call) override;

private:
    CZTClient& service_;
    MainPacketSender& main_;
};
