// For the tests that drive fake_host: a call as its "frame=" step, and the replies of those steps and
// the events its listener printed, read back from its output and decoded as their classes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "platform/testing/step_program.h"
#include "serial/events/event_factory.h"
#include "serial/events/event_list.h"
#include "serial/simple_stream.h"

namespace qtest {

// The fake_host step that sends `call` as it is (its direction set to the request's).
inline std::string FrameStep(CZTFunc& call) {
    call.direction = uint32_t(CallDirection::kRequest);
    CZTSimpleStream stream;
    if (call.Encode(stream) != 1 || !stream.GetFrame()) return "frame=" + Hex(call.code) + "=";
    return "frame=" + Hex(call.code) + "=" + HexOfBytes(stream.GetFrame(), stream.GetFrameSize());
}

struct HostReply {
    uint32_t code = 0;
    std::unique_ptr<CZTFunc> call;  // null when no reply came or it did not decode
    template <class C>
    const C* As() const {
        return dynamic_cast<const C*>(call.get());
    }
};

struct HostEvent {
    uint32_t code = 0;
    std::unique_ptr<CZTEvent> event;  // null when it did not decode
    template <class E>
    const E* As() const {
        return dynamic_cast<const E*>(event.get());
    }
};

namespace fake_host_detail {

inline std::string Field(const std::string& line, const std::string& name) {
    const std::size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

template <class Each>
void Lines(const std::string& output, const std::string& start, Each each) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) each(line);
}

}  // namespace fake_host_detail

// The replies of the frame steps, in the order of the steps.
inline std::vector<HostReply> HostReplies(const std::string& output) {
    std::vector<HostReply> replies;
    fake_host_detail::Lines(output, "frame 0x", [&](const std::string& line) {
        HostReply reply;
        reply.code = uint32_t(std::strtoul(line.c_str() + 6, nullptr, 16));
        const std::vector<uint8_t> bytes = BytesOfHex(fake_host_detail::Field(line, "reply"));
        DecodedCall decoded = DecodeCallFrame(CallCode(reply.code), CallDirection::kReply, bytes.data(), bytes.size());
        if (!bytes.empty() && decoded.accepted) reply.call = std::move(decoded.call);
        replies.push_back(std::move(reply));
    });
    return replies;
}

// The events the listener read of `code` (all of them for 0), in the order it read them.
inline std::vector<HostEvent> HostEvents(const std::string& output, uint32_t code = 0) {
    std::vector<HostEvent> events;
    fake_host_detail::Lines(output, "event ", [&](const std::string& line) {
        HostEvent event;
        event.code = uint32_t(std::strtoul(fake_host_detail::Field(line, "code").c_str(), nullptr, 16));
        if (code != 0 && event.code != code) return;
        const std::vector<uint8_t> bytes = BytesOfHex(fake_host_detail::Field(line, "frame"));
        DecodedEvent decoded = DecodeEventFrame(EventCode(event.code), bytes.data(), bytes.size());
        if (!bytes.empty() && decoded.accepted) event.event = std::move(decoded.event);
        events.push_back(std::move(event));
    });
    return events;
}

}  // namespace qtest
