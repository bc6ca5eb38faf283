// fake_quorhost: a stand-in for one domain's service. It makes the domain's objects through the
// service half of the link as Quorhost does, so a real libQuorlink.so attaches to it, and then runs
// the steps of its command line, printing one line per call and per step, flushed at once.
//
//   fake_quorhost -domain:DOMAIN STEP...     (with no step: serve)
//   reply=CODE[=RESULT[=MS[=TEXT]]]  answers the next call of CODE after MS ms (0) with RESULT (1);
//                                    TEXT is the value of a 0x8007 reply; "reply dropped" when the
//                                    caller gave the call up first
//   empty=CODE                       answers the next call of CODE with a zero-length reply
//   keys=CODE=KEY                    answers the next call of CODE, a request that makes or finds a
//                                    session, room or channel, with result 1 and KEY as the new key
//   session=TYPE=MEMBERS             answers the next 0xC003 with result 1, a session of TYPE and
//                                    MEMBERS members (user keys 1 to MEMBERS)
//   servers=BYTES                    answers the next 0x801E with result 1 and server entries that
//                                    make the reply frame as long as fits in BYTES (within a byte)
//   die-in=CODE                      ends with SIGKILL on the next call of CODE, leaving it unanswered
//   attach                           serves the next attach, then goes on with the next step at once
//   notice[=COUNT]                   offers COUNT (1) notices of game 2 attaching (0x1011 kind 2), in
//                                    one batch under the calls' lock, as the service flushes its queue
//   event=CODE                       offers a default event of CODE to the attached clients
//   unknown-event=CODE               offers a notice's frame under CODE, a code without an event class
//   serve[=MS]                       answers every call for MS ms (60000), or until the last client detached
//   die                              ends at once with SIGKILL
// A stand-in that a library starts (with no step on its command line) runs the steps of
// QUOR_FAKE_QUORHOST_STEPS (separated by blanks) when that is set, else serves. One that finds its
// domain held by another service ends with 3, after a line in the file QUOR_FAKE_QUORHOST_REFUSALS
// names, when that is set.
// While a step waits for its call, every other call is served: 0x1004 and 0x1005 attach and detach
// the caller, 0x8007 answers "KEY@PID" (its key and the caller's pid), anything else its own
// request back with result 1. Each call prints "call CODE pid=P len=L wire=plain|scrambled|undecoded"
// (a login adds the id and password it read; a character note its sender and recipients as
// "from=ID/EXTRA to=ID/EXTRA,..."; a statistics record "kind=K values=A,B"). A step that cannot run ends the program with 2.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "calls/call_factory.h"
#include "calls/call_scramble.h"
#include "calls/core.h"
#include "calls/general_session.h"
#include "calls/identity.h"
#include "calls/login.h"
#include "calls/notes.h"
#include "calls/rooms.h"
#include "calls/session_requests.h"
#include "calls/settings.h"
#include "link/service_link.h"
#include "platform/process.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "serial/events/event_factory.h"
#include "serial/events/message_events.h"
#include "serial/simple_stream.h"

namespace {

using qtest::Hex;
using qtest::Number;
using qtest::Say;
using qtest::Split;

using Clock = std::chrono::steady_clock;

constexpr int kStepWaitMs = 30000;
constexpr uint32_t kAttachCode = 0x1004;
constexpr uint32_t kDetachCode = 0x1005;

// A request as read from the call area: plain, or (for a class that asks for it) unscrambled.
struct ReadRequest {
    std::unique_ptr<CZTFunc> call;  // null when neither form decoded
    const char* wire = "undecoded";
};

ReadRequest Read(const ServiceLink::PendingCall& pending) {
    ReadRequest read;
    DecodedCall plain = DecodeCallFrame(CallCode(pending.code), CallDirection::kRequest, pending.frame, pending.length);
    if (plain.call && plain.accepted) {
        read.call = std::move(plain.call);
        read.wire = "plain";
        return read;
    }
    if (!plain.call || !plain.call->scramble || pending.length == 0) return read;
    std::vector<uint8_t> copy(pending.frame, pending.frame + pending.length);
    ScrambleCallBuffer(copy.data(), pending.length);
    DecodedCall unscrambled = DecodeCallFrame(CallCode(pending.code), CallDirection::kRequest, copy.data(), pending.length);
    if (unscrambled.call && unscrambled.accepted) {
        read.call = std::move(unscrambled.call);
        read.wire = "scrambled";
    }
    return read;
}

// The reply key pair of a request that makes or finds a session, room or channel; null for others.
template <class... Calls>
CZTReplyKeyPair* KeysOf(CZTFunc& call) {
    CZTReplyKeyPair* keys = nullptr;
    ((keys = keys ? keys : dynamic_cast<Calls*>(&call) ? &static_cast<Calls&>(call).keys : nullptr), ...);
    return keys;
}

CZTReplyKeyPair* ReplyKeys(CZTFunc& call) {
    return KeysOf<CZTRequestChatSessionFunc, CZTRequestChatSessionExFunc, CZTRequestFileUploadSessionFunc,
                  CZTRequestFileUploadSessionExFunc, CZTRequestWBSessionFunc, CZTRequestSessionToOtherFunc,
                  CZTJoinToChatRoomFunc, CZTJoinToChatRoomExFunc, CZTJoinChannelFunc>(call);
}

uint32_t ReplyFrameSize(CZTFunc& call) {
    CZTSimpleStream out;
    call.direction = 0;
    return call.Encode(out) == 1 ? out.GetFrameSize() : 0;
}

// Entries of 31-unit hosts, then shorter ones, so the reply frame comes to the most that fits in
// `bytes` (within a byte). A megabyte takes a while to encode: the sizes are measured a few times
// and worked out in between (an entry is two bytes longer for each unit of its host).
void FillServerEntries(CZTGetServerInfoFunc& call, uint32_t bytes) {
    constexpr std::size_t kLongest = 31;
    auto entry = [](std::size_t hostUnits) {
        return ServerInfo(kServerKindLogin, std::u16string(hostUnits, u'h').c_str(), 4000);
    };
    call.entries.clear();
    const uint32_t empty = ReplyFrameSize(call);
    call.entries.push_back(entry(kLongest));
    const uint32_t per = ReplyFrameSize(call) - empty;
    call.entries.assign(bytes > empty + 2 * per ? (bytes - empty) / per - 2 : 0, entry(kLongest));
    uint32_t size = ReplyFrameSize(call);
    for (;;) {  // whole entries while they fit
        call.entries.push_back(entry(kLongest));
        const uint32_t more = ReplyFrameSize(call);
        if (more > bytes) {
            call.entries.pop_back();
            break;
        }
        size = more;
    }
    const uint32_t shortest = per - 2 * kLongest;
    for (uint32_t gap = bytes - size; gap >= shortest;) {
        const std::size_t units = std::min<std::size_t>(kLongest, (gap - shortest) / 2);
        call.entries.push_back(entry(units));
        gap -= shortest + 2 * uint32_t(units);
    }
    while (!call.entries.empty() && ReplyFrameSize(call) > bytes) call.entries.pop_back();
}

class FakeQuorhost {
public:
    explicit FakeQuorhost(std::unique_ptr<ServiceLink> link) : link_(std::move(link)) {}

    bool Run(const std::string& step) {
        const std::vector<std::string> arg = Split(step, '=');
        const std::string& verb = arg[0];
        if (verb == "reply" && arg.size() >= 2) {
            const uint32_t code = Number(arg[1]);
            const uint32_t result = arg.size() > 2 ? Number(arg[2]) : 1;
            const int delayMs = arg.size() > 3 ? int(Number(arg[3])) : 0;
            const std::string text = arg.size() > 4 ? arg[4] : std::string();
            return Await(code, [&](const ServiceLink::PendingCall& pending, ReadRequest& read) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                if (!read.call) return link_->ReplyNothing(pending);
                if (code == 0x8007) static_cast<CZTGetSessionValueFunc&>(*read.call).value.Assign(plat::Widen(text).c_str());
                read.call->replyResult = result;
                // Not written when the caller gave the call up meanwhile.
                const char* said = Answer(pending, *read.call) ? "replied " : "reply dropped ";
                Say(said + Hex(code) + " result=" + std::to_string(result) + " after=" + std::to_string(delayMs));
            });
        }
        if (verb == "empty" && arg.size() == 2) {
            return Await(Number(arg[1]), [&](const ServiceLink::PendingCall& pending, ReadRequest&) {
                link_->ReplyNothing(pending);
                Say("empty " + Hex(pending.code));
            });
        }
        if (verb == "keys" && arg.size() == 3) {
            const uint32_t key = Number(arg[2]);
            return Await(Number(arg[1]), [&](const ServiceLink::PendingCall& pending, ReadRequest& read) {
                CZTReplyKeyPair* keys = read.call ? ReplyKeys(*read.call) : nullptr;
                if (!keys) return link_->ReplyNothing(pending);
                *keys = {0, key};
                read.call->replyResult = 1;
                Answer(pending, *read.call);
                Say("replied " + Hex(pending.code) + " key=" + std::to_string(key));
            });
        }
        if (verb == "session" && arg.size() == 3) {
            return Await(0xC003, [&](const ServiceLink::PendingCall& pending, ReadRequest& read) {
                if (!read.call) return link_->ReplyNothing(pending);
                auto& info = static_cast<CZTGSGetSessionInfoFunc&>(*read.call);
                info.session.sessionType = Number(arg[1]);
                for (uint32_t i = 1; i <= Number(arg[2]); ++i) {
                    CZTSessionMemberInfo member;
                    member.userKey = i;
                    info.members.push_back(member);
                }
                info.replyResult = 1;
                Answer(pending, info);
                Say("replied c003 type=" + arg[1] + " members=" + arg[2]);
            });
        }
        if (verb == "servers" && arg.size() == 2) {
            return Await(0x801E, [&](const ServiceLink::PendingCall& pending, ReadRequest& read) {
                if (!read.call) return link_->ReplyNothing(pending);
                auto& info = static_cast<CZTGetServerInfoFunc&>(*read.call);
                FillServerEntries(info, Number(arg[1]));
                info.replyResult = 1;
                Answer(pending, info);
                Say("replied 0x801E entries=" + std::to_string(info.entries.size()) +
                    " len=" + std::to_string(ReplyFrameSize(info)));
            });
        }
        if (verb == "die-in" && arg.size() == 2) {
            return Await(Number(arg[1]), [&](const ServiceLink::PendingCall& pending, ReadRequest&) {
                Say("dying in " + Hex(pending.code));
                std::raise(SIGKILL);
            });
        }
        if (verb == "attach") {
            return Await(kAttachCode, [&](const ServiceLink::PendingCall& pending, ReadRequest& read) {
                ServeOne(pending, read);
                Say("attached " + std::to_string(pending.callerPid));
            });
        }
        if (verb == "notice") {
            // One batch, as the service flushes its queue: the calls' lock is held from the first
            // offer to the last.
            const int count = arg.size() > 1 ? int(Number(arg[1])) : 1;
            bool consumed = true;
            for (int i = 0; i < count && consumed; ++i) {
                CZTNotifyEvent notice;
                notice.kind = 2;
                notice.uGameCode = 2;
                consumed = Offer(notice, 0, i + 1 < count);
            }
            ReleaseCalls();
            return consumed;
        }
        if (verb == "event" && arg.size() == 2) {
            auto event = CreateEventByCode(EventCode(Number(arg[1])));
            if (!event) {
                Say("no event class for " + arg[1]);
                return false;
            }
            return Offer(*event);
        }
        if (verb == "unknown-event" && arg.size() == 2) {
            CZTNotifyEvent notice;
            return Offer(notice, uint32_t(Number(arg[1])));
        }
        if (verb == "serve") return Serve(arg.size() > 1 ? int(Number(arg[1])) : 60000);
        if (verb == "die") {
            std::raise(SIGKILL);
            return false;
        }
        Say("unknown step " + step);
        return false;
    }

private:
    // Serves calls until one of `code` comes, which `handle` answers.
    template <class Handle>
    bool Await(uint32_t code, Handle handle) {
        const auto until = Clock::now() + std::chrono::milliseconds(kStepWaitMs);
        while (Clock::now() < until) {
            auto in = NextCall(50);
            if (!in) continue;
            if (in->pending.code == code) {
                handle(in->pending, in->read);
                return true;
            }
            ServeOne(in->pending, in->read);
        }
        Say("no call " + Hex(code));
        return false;
    }

    bool Serve(int forMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(forMs);
        int served = 0;
        while (Clock::now() < until) {
            auto in = NextCall(50);
            if (!in) continue;
            ServeOne(in->pending, in->read);
            ++served;
            if (in->pending.code == kDetachCode && clients_.empty()) break;
        }
        Say("served " + std::to_string(served));
        return true;
    }

    struct Incoming {
        ServiceLink::PendingCall pending;
        ReadRequest read;
    };
    // The next call, read and printed (before it is answered, so a test sees it even when the step
    // then dies).
    std::optional<Incoming> NextCall(int timeoutMs) {
        const plat::WaitTarget target = link_->callTarget();
        if (plat::WaitAny(&target, 1, timeoutMs) != 0) return std::nullopt;
        auto pending = link_->TakeCall();
        if (!pending) return std::nullopt;
        Incoming in{*pending, Read(*pending)};
        std::string line = "call " + Hex(pending->code) + " pid=" + std::to_string(pending->callerPid) +
                           " len=" + std::to_string(pending->length) + " wire=" + in.read.wire;
        if (in.read.call && pending->code == 0x110A) {
            const auto& login = static_cast<const CZTLoginPassportFunc&>(*in.read.call);
            line += " id=" + plat::Narrow(login.loginId.c_str()) + " password=" + plat::Narrow(login.password.c_str());
        }
        if (in.read.call && pending->code == 0x2103) {
            const auto& stat = static_cast<const CZTSetStatInfoFunc&>(*in.read.call);
            line += " kind=" + std::to_string(stat.kind) + " values=" + std::to_string(stat.value1) + "," +
                    std::to_string(stat.value2);
        }
        if (in.read.call && pending->code == 0x6004) {
            auto named = [](const CZTCharacter& c) {
                return plat::Narrow(c.characterId.c_str()) + "/" + plat::Narrow(c.extraText.c_str());
            };
            const auto& note = static_cast<const CZTSendNoteInfoFunc&>(*in.read.call).note;
            line += " from=" + named(note.sender) + " to=";
            for (std::size_t i = 0; i < note.recipients.size(); ++i) line += (i ? "," : "") + named(note.recipients[i]);
        }
        Say(line);
        return in;
    }

    void ServeOne(const ServiceLink::PendingCall& pending, ReadRequest& read) {
        if (!read.call) return link_->ReplyNothing(pending);
        CZTFunc& call = *read.call;
        // As the service counts them: a process attached twice stays attached after one detach.
        if (pending.code == kAttachCode) ++clients_[pending.callerPid];
        if (pending.code == kDetachCode && clients_.count(pending.callerPid) && --clients_[pending.callerPid] == 0)
            clients_.erase(pending.callerPid);
        link_->SetAttachedCount(uint32_t(clients_.size()));
        if (pending.code == 0x8007) {
            auto& get = static_cast<CZTGetSessionValueFunc&>(call);
            const std::string value = plat::Narrow(get.key.c_str()) + "@" + std::to_string(pending.callerPid);
            get.value.Assign(plat::Widen(value).c_str());
        }
        call.replyResult = 1;
        Answer(pending, call);
    }

    bool Answer(const ServiceLink::PendingCall& pending, CZTFunc& call) {
        CZTSimpleStream out;
        call.direction = 0;
        if (call.Encode(out) != 1 || !out.GetFrame()) {
            link_->ReplyNothing(pending);
            return false;
        }
        return link_->Reply(pending, out.GetFrame(), out.GetFrameSize());
    }

    // `code`: the code offered, when not the event's own. `keepLock`: the calls' lock stays held
    // for the next offer of a batch.
    bool Offer(CZTEvent& event, uint32_t code = 0, bool keepLock = false) {
        if (code == 0) code = event.code;
        CZTSimpleStream stream;
        if (event.Encode(stream) != 1 || !stream.GetFrame()) return false;
        ServiceLink::EventOffer offer;
        offer.serial = serial_;
        offer.code = code;
        offer.frame = stream.GetFrame();
        offer.size = stream.GetFrameSize();
        const auto until = Clock::now() + std::chrono::milliseconds(kStepWaitMs);
        auto result = ServiceLink::OfferResult::ReadersBusy;
        while (result == ServiceLink::OfferResult::ReadersBusy && Clock::now() < until) {
            if (callsHeld_ || link_->TryLockCalls()) {
                callsHeld_ = true;
                // Counted at each offer, as the service counts them: a client may have detached in a
                // call served meanwhile.
                offer.receivers = uint32_t(clients_.size());
                if (offer.receivers == 0) {
                    if (!keepLock) ReleaseCalls();
                    Say("event " + Hex(code) + " nobody attached");
                    return false;
                }
                result = link_->OfferEvent(offer);
                if (result != ServiceLink::OfferResult::ReadersBusy) break;
                // A reader is inside: it leaves without needing the calls' lock.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // A client holding the lock may be in a call of its own: the service's loop would
            // answer it meanwhile.
            if (auto in = NextCall(1)) ServeOne(in->pending, in->read);
        }
        if (!keepLock) ReleaseCalls();
        ++serial_;
        Say("event " + Hex(code) + (result == ServiceLink::OfferResult::Consumed ? " consumed" : " not consumed"));
        return result == ServiceLink::OfferResult::Consumed;
    }

    void ReleaseCalls() {
        if (callsHeld_) link_->UnlockCalls();
        callsHeld_ = false;
    }

    std::unique_ptr<ServiceLink> link_;
    bool callsHeld_ = false;  // the calls' lock, held between the offers of a batch
    std::map<uint32_t, uint32_t> clients_;  // attached process ids and their attach counts
    uint32_t serial_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string prefix = "-domain:";
    if (argc < 2 || std::string(argv[1]).rfind(prefix, 0) != 0) return 100;
    ServiceLink::CreateResult created;
    auto link = ServiceLink::Create(plat::Widen(std::string(argv[1]).substr(prefix.size())), created);
    if (!link) {
        const bool other = created == ServiceLink::CreateResult::OtherInstance;
        Say(other ? "another service runs" : "objects failed");
        if (const char* refusals = std::getenv("QUOR_FAKE_QUORHOST_REFUSALS"); other && refusals) {
            if (FILE* file = std::fopen(refusals, "a")) {
                std::fputs("another service runs\n", file);
                std::fclose(file);
            }
        }
        return 3;
    }
    Say("ready pid=" + std::to_string(plat::CurrentProcessId()));
    FakeQuorhost service(std::move(link));
    std::vector<std::string> steps(argv + 2, argv + argc);
    if (const char* script = std::getenv("QUOR_FAKE_QUORHOST_STEPS"); steps.empty() && script)
        for (const std::string& step : Split(script, ' '))
            if (!step.empty()) steps.push_back(step);
    if (steps.empty()) steps.push_back("serve");
    for (const std::string& step : steps) {
        if (!service.Run(step)) return 2;
    }
    Say("done");
    return 0;
}
