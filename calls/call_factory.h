// The call factory: every call class that can be made from a code, in one list. A class joins the
// factory, the class-name table and the round-trip tests by its line here.
#pragma once

#include <memory>

#include "calls/core.h"
#include "calls/virtual_user.h"
#include "serial/func.h"
#include "serial/wire_factory.h"

using AllCalls = WireList<
    CZTDetachFromZTCOServerFunc,
    CZTGetMyVirtualUserListFunc>;

using CallFactory = WireFactory<CZTFunc, CallCode, AllCalls>;

// A new default-constructed call of the code's class, or null for a code without one. Codes compare
// as whole 32-bit values.
std::unique_ptr<CZTFunc> CreateFuncByCode(CallCode code);
