// The work of the library's exports (client/exports.cpp), on a given client object: a request frame
// in, the call decoded and dispatched, the reply frame out by the reply-buffer rule.
//
// Reply-buffer rule: a reply that fits the host's buffer (*length bytes at *buffer) is copied there;
// otherwise a new block of exactly the reply's length, recorded among the handed-out blocks,
// replaces *buffer and the host's buffer is left alone. *length receives the reply's length.
#pragma once

#include <cstdint>

class CZTClientObject;

// A request's payload is read only up to this many bytes: the frame carries its own length and
// nothing else bounds it.
inline constexpr uint32_t kMaxRequestPayload = 0x100000;

// 1 when a reply frame was produced; 0 for an unknown code, a null pointer, a frame that does not
// decode, a reply cryptor other than 0 and 1, or no memory (*buffer and *length untouched).
int RunCall(CZTClientObject& client, uint32_t code, const void* frame, uint32_t replyCryptor, void** buffer,
            uint32_t* length);

// Frees a block handed out by RunCall or posted with an event; ignores any other pointer.
void FreeHandedOut(CZTClientObject& client, void* block);
