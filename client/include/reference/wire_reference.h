// The reference of the kit: every call, event and record of the wire lists with its fields in wire
// order, as Markdown. Built from the lists themselves, so a class cannot be missing from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "calls/session_requests.h"
#include "serial/wire_factory.h"

namespace reference {

// The call classes that exist beside the factory's list: their codes make no call.
using UnmadeCalls = WireList<CZTRequestMultiChatSessionExFunc, CZTRequestWBSessionExFunc>;

std::string WireReferenceText();

// The heading of a class's entry: "### 0x1001 CZTMessengerReplyEvent" for a call or an event (of
// that code), "### CZTFileEvent" for a record.
std::string EntryHeading(const std::string& className, std::optional<uint32_t> code);

}  // namespace reference
