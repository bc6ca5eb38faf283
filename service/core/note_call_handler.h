// The note call whose note goes on to the messenger server (call 0x6004 of mode 2). It needs the
// main connection, so the connection's side serves it and the service hands the call over.
#pragma once

#include <cstdint>

#include "calls/notes.h"

inline constexpr uint32_t kNoteModeToServer = 2;

class NoteCallHandler {
public:
    virtual ~NoteCallHandler() = default;
    // Sets the call's result (1 when the note was handed to the main connection) and handled flag.
    virtual void OnSendNoteInfo(CZTSendNoteInfoFunc& call) = 0;
};
