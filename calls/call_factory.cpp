#include "calls/call_factory.h"

std::unique_ptr<CZTFunc> CreateFuncByCode(CallCode code) { return CallFactory::Create(code); }
