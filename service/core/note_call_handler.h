// The note call whose note goes on to the messenger server (call 0x6004 of a note under a game
// character, or of mode 2). It needs the main connection, so the connection's side serves it and the
// service hands the call over.
#pragma once

#include <cstdint>

#include "calls/notes.h"

inline constexpr uint32_t kNoteModeToServer = 2;
// The note type of a note sent under a game character; the client library sends it with mode 0.
inline constexpr uint32_t kNoteTypeCharacter = 2;

class NoteCallHandler {
public:
    virtual ~NoteCallHandler() = default;
    // Sets the call's result (1 when the note was handed to the main connection) and handled flag.
    virtual void OnSendNoteInfo(CZTSendNoteInfoFunc& call) = 0;
};
