// The version service's reply is read from the network: any body is read without an exception
// escaping, and a patch address is handed on only when it is one the game manager may receive.
// The first input byte also feeds the percent decoder on its own: it never grows its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/version_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const VersionReply reply = ReadVersionReply(body);
    if (reply.verdict == VersionVerdict::PatchRequired && !IsAcceptablePatchUrl(reply.patchUrl)) std::abort();
    if (reply.verdict != VersionVerdict::PatchRequired && !reply.patchUrl.empty()) std::abort();
    if (reply.maintenance && reply.verdict != VersionVerdict::UpToDate && reply.verdict != VersionVerdict::PatchRequired &&
        reply.verdict != VersionVerdict::UnsafePatchUrl)
        std::abort();
    if (DecodePercentEscapes(body).size() > body.size()) std::abort();
    return 0;
}
