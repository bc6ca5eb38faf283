// Reply frames as the game-side transport receives them from the bridge: any call code with arbitrary
// frame bytes (split as TakeCodeAndFrame says), decoded into the call as its reply with the bytes
// the bridge said it wrote as the only bound. Nothing may be read past them, and a reply that
// decodes must leave a call that encodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "calls/call_factory.h"
#include "fuzz/fuzz_frame.h"
#include "gameapi/manager.h"
#include "platform/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CallCode code{};
    std::vector<uint8_t> frame;
    if (!TakeCodeAndFrame<CallFactory>(data, size, code, frame)) return 0;
    std::unique_ptr<CZTFunc> call = CreateFuncByCode(code);
    if (!call) return 0;
    DecodeCallReply(*call, frame.data(), uint32_t(frame.size()), plat::kCpUtf8);
    CZTSimpleStream again;
    if (call->Encode(again) != 1) std::abort();
    return 0;
}
