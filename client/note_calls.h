// The client library's answers to the block-list and note calls and the note count: each asks the
// note system (client/note_system.h) with the primary auth connection's passport, once the note
// service is ready: the user signed in and the region with a note service (else the first window
// is told why). A failing operation shows its error text on the first window. 1 or 0.
#pragma once

#include <cstdint>

#include "calls/block_list.h"
#include "calls/configuration.h"
#include "calls/notes.h"

class CZTClientObject;

// Signed in on the primary auth connection and a note service in the region; otherwise the first
// window gets a server message with client string 82 or 83.
bool IsNoteServiceReady(CZTClientObject& client);

uint32_t AnswerCall(CZTClientObject& client, CZTGetRejectedUserListFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTAppendRejectedUserFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRemoveRejectedUserFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetNoteBoxFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetNoteBox2Func& call);
uint32_t AnswerCall(CZTClientObject& client, CZTProcessNoteFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTSendAccuseNoteMsgFunc& call);
// A message cut to 600 characters. A note under a game character (type 2) goes to the service,
// signed with the user's id and the identity's nickname, each recipient named by the account
// behind the nickname where the friend list knows it; without that identity the first window is
// told and the answer is 0. Any other note goes to the note web service, and the first window is
// told how it went.
uint32_t AnswerCall(CZTClientObject& client, CZTSendNoteMsgFunc& call);
// Kind 2, the unread notes, is the only count: any other kind answers 0.
uint32_t AnswerCall(CZTClientObject& client, CZTGetCountFunc& call);
