// The reference of the kit: every call, event and record of the wire lists with its fields in wire
// order, as Markdown. Built from the lists themselves, so a class cannot be missing from it.
#pragma once

#include <string>

#include "calls/session_requests.h"
#include "serial/wire_factory.h"

namespace reference {

// The call classes that exist beside the factory's list: their codes make no call.
using UnmadeCalls = WireList<CZTRequestMultiChatSessionExFunc, CZTRequestWBSessionExFunc>;

std::string WireReferenceText();

}  // namespace reference
