// How the note web service's reply elements become records, and the host's texts for the
// service's error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "infra/simple_xml.h"
#include "platform/clock.h"
#include "serial/records/category.h"
#include "serial/records/note.h"

// The client string that explains an n4ErrorCode (101 for a code without one of its own).
uint32_t NoteErrorStringId(int32_t code);
// "<that client string> [<code>]".
std::u16string NoteErrorText(int32_t code);

// "yyyy-mm-dd hh:mm:ss" (any separators; only the first 19 units are read). A text that is shorter
// or has a non-digit where a digit belongs gives the zero time rather than a made-up date.
plat::SystemTime ParseNoteDate(std::u16string_view text);

// The note in one element's children ("oidNoteSN", "Message", "CharacterIDTo", ...), with the
// message's escapes undone; `clanInfo` turns a type-7 message into its readable clan block.
// Throws CSimpleXmlException for a missing child.
void ReadNoteElement(const CSimpleXmlNode& element, bool clanInfo, CZTNoteInfo2& note);
CZTRejectedUser ReadRejectedUserElement(const CSimpleXmlNode& element);

// A numeric child as u32 (decimal; garbage reads as 0, as the service's own readers take it).
// Throws CSimpleXmlException when it is missing.
uint32_t ReadNumberChild(const CSimpleXmlNode& parent, std::u16string_view name);
