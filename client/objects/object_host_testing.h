// A recording stand-in for the client object, for the tests of the room, channel and session
// objects: what they post to windows, what they post through the client, and the calls they send.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/objects/object_host.h"
#include "serial/event.h"
#include "serial/events/event_factory.h"
#include "serial/func.h"
#include "serial/simple_stream.h"

namespace qtest {

class RecordingObjectHost : public ObjectHost {
public:
    struct Posted {
        uint32_t window = 0;   // 0 for PostEvent
        uint32_t message = 0;
        bool broadcast = false;
        uint32_t code = 0;
        std::vector<uint8_t> frame;

        // The posted event as the host reads it; null when the frame does not decode.
        std::unique_ptr<CZTEvent> Event() const {
            DecodedEvent decoded = DecodeEventFrame(EventCode(code), frame.data(), frame.size());
            return decoded.accepted ? std::move(decoded.event) : nullptr;
        }
        template <class E>
        std::unique_ptr<E> As() const {
            std::unique_ptr<CZTEvent> event = Event();
            if (!event || event->code != uint32_t(E::kCode)) return nullptr;
            return std::unique_ptr<E>(static_cast<E*>(event.release()));
        }
    };
    struct Sent {
        uint32_t code = 0;
        uint32_t requestKey = 0;
        int sliceMs = 0;
    };

    // What a send answers; by default the service is not there (0).
    std::function<uint32_t(CZTFunc&)> answer;
    uint64_t ownUserKey = 0;
    uint32_t notificationFlags = 0x7;
    uint32_t gameCode = 0;
    bool postFails = false;

    bool PostToWindow(uint32_t window, uint32_t message, uint32_t code, const uint8_t* frame,
                      uint32_t size) override {
        const std::lock_guard hold(mutex_);
        if (postFails) return false;
        windowPosts_.push_back({window, message, false, code, std::vector<uint8_t>(frame, frame + size)});
        return true;
    }
    void PostEvent(const CZTEvent& event, bool broadcast) override {
        CZTSimpleStream stream;
        if (event.Encode(stream) != 1 || !stream.GetFrame()) return;
        const uint8_t* frame = stream.GetFrame();
        const std::lock_guard hold(mutex_);
        clientPosts_.push_back({0, 0, broadcast, event.code,
                                std::vector<uint8_t>(frame, frame + stream.GetFrameSize())});
    }
    uint32_t SendFuncToService(CZTFunc& call, int sliceMs) override {
        {
            const std::lock_guard hold(mutex_);
            sent_.push_back({call.code, call.requestKey, sliceMs});
        }
        call.replyResult = answer ? answer(call) : 0;
        return call.replyResult;
    }
    uint64_t OwnUserKey() const override { return ownUserKey; }
    uint32_t NotificationFlags() const override { return notificationFlags; }
    uint32_t GameCode() const override { return gameCode; }

    // Posts to the object's own window, in order.
    std::vector<Posted> windowPosts() const {
        const std::lock_guard hold(mutex_);
        return windowPosts_;
    }
    // Events posted through the client (to its first window or all).
    std::vector<Posted> clientPosts() const {
        const std::lock_guard hold(mutex_);
        return clientPosts_;
    }
    std::vector<Sent> sent() const {
        const std::lock_guard hold(mutex_);
        return sent_;
    }
    std::vector<uint32_t> windowPostCodes() const {
        std::vector<uint32_t> codes;
        for (const Posted& p : windowPosts()) codes.push_back(p.code);
        return codes;
    }
    std::vector<uint32_t> clientPostCodes() const {
        std::vector<uint32_t> codes;
        for (const Posted& p : clientPosts()) codes.push_back(p.code);
        return codes;
    }
    std::vector<uint32_t> sentCodes() const {
        std::vector<uint32_t> codes;
        for (const Sent& s : sent()) codes.push_back(s.code);
        return codes;
    }
    void Clear() {
        const std::lock_guard hold(mutex_);
        windowPosts_.clear();
        clientPosts_.clear();
        sent_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Posted> windowPosts_;
    std::vector<Posted> clientPosts_;
    std::vector<Sent> sent_;
};

// The texts of the made-up lines from `sender` among the posts, in order; `MessageEvent` is the
// chat message notification the lines travel in.
template <class MessageEvent>
std::vector<std::u16string> MadeUpLineTexts(const std::vector<RecordingObjectHost::Posted>& posts,
                                            std::u16string_view sender) {
    std::vector<std::u16string> texts;
    for (const auto& post : posts)
        if (const auto line = post.As<MessageEvent>(); line && line->message.szSenderName.view() == sender)
            texts.emplace_back(line->message.text.view());
    return texts;
}

}  // namespace qtest
