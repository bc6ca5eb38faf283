// fake_host: a client of one domain's service as a client library would be, run step by step from
// its command line, and able to die at any step. Tests start it and read what it prints, one line
// per step, flushed at once.
//
//   fake_host DOMAIN STEP...
//   open[=ms]            open the domain's objects, retrying up to ms (10000) while no service runs
//   attach[=game[=locale=region]]  0x1004 with this process's id (game code 1, locale 1, region 0
//                        unless given)
//   detach[=pid]         0x1005 with this process's id (or another)
//   kv-set=KEY=VALUE     0x8006 (owner: this process)      kv-get=KEY   0x8007
//   server-set=KIND:HOST:PORT[,...]   0x801C               server-get=KIND=LAYER   0x801E
//   login=ID=PASSWORD[=GAME]  0x110A (game code 0 unless given), scrambled; then tells whether the
//                        password is left in the call area
//   code=CODE            a default call of the code (or, unknown to the factory, an empty frame)
//   frame=CODE=HEX       the call frame given in hexadecimal; prints the reply frame as "reply=HEX"
//   raw=CODE=SIZE=LENGTH a frame of SIZE bytes (a valid empty call of CODE padded, or junk when
//                        SIZE < 12) with LENGTH in the length word
//   read=N[=ms]          read N events (within ms, 10000); read-plug=N[=ms] as the plug host
//   listen[=plug]        from now on a thread of its own reads every event (as the plug host) and
//                        prints it with its frame as "frame=HEX"
//   await=CODE[=N][=ms]  until the listener has read N (1) events of the code in all (10000 ms)
//   wait-file=PATH[=ms]  until the file exists (30000 ms)
//   stop-pass            from now on a read event is kept from the readers after this one
//   hang-in-event        the next event read never returns (until killed or 60 s)
//   wait-gone[=ms]       wait until the service process has ended
//   hold[=ms]            wait (60000 ms unless given) before the next step
//   die                  end at once with SIGKILL
// Calls print "call CODE OUTCOME result=R" and their reply fields; a step that cannot run ends the
// program with 2.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "calls/call_factory.h"
#include "link/client_link.h"
#include "platform/process.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"
#include "serial/events/event_factory.h"
#include "serial/events/message_events.h"
#include "serial/simple_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

using qtest::BytesOfHex;
using qtest::Hex;
using qtest::HexOfBytes;
using qtest::Number;
using qtest::Say;
using qtest::Split;

// The fields a test looks for in the events it expects.
std::string Describe(uint32_t code, const DecodedEvent& decoded) {
    if (!decoded.accepted) return {};
    switch (code) {
        case 0x1001:
            return " result=" + std::to_string(static_cast<const CZTMessengerReplyEvent&>(*decoded.event).nResultCode);
        case 0x1002:
            return " reason=" + std::to_string(static_cast<const CZTMsgConnectionClosedEvent&>(*decoded.event).reason);
        case 0x1003: return " kind=" + std::to_string(static_cast<const CZTRefreshEvent&>(*decoded.event).kind);
        case 0x1011: {
            const auto& notice = static_cast<const CZTNotifyEvent&>(*decoded.event);
            return " kind=" + std::to_string(notice.kind) + " game=" + std::to_string(notice.uGameCode);
        }
        default: return {};
    }
}

class FakeHost {
public:
    explicit FakeHost(std::u16string domain) : domain_(std::move(domain)) {}
    ~FakeHost() { StopListening(); }

    bool Run(const std::string& step) {
        const std::vector<std::string> arg = Split(step, '=');
        const std::string& verb = arg[0];
        if (verb == "open") return Open(arg.size() > 1 ? int(Number(arg[1])) : 10000);
        if (verb == "die") {
            std::raise(SIGKILL);
            return false;
        }
        if (verb == "hold") {
            std::this_thread::sleep_for(std::chrono::milliseconds(arg.size() > 1 ? Number(arg[1]) : 60000));
            return true;
        }
        if (verb == "stop-pass") {
            propagate_ = 0;
            return true;
        }
        if (verb == "hang-in-event") {
            hangInEvent_ = true;
            return true;
        }
        if (!link_) {
            Say(verb + " needs open");
            return false;
        }
        if (verb == "attach") {
            CZTAttachToZTCOServerFunc call(plat::CurrentProcessId(), arg.size() > 1 ? Number(arg[1]) : 1, 0,
                                           arg.size() > 3 ? Number(arg[2]) : 1, arg.size() > 3 ? Number(arg[3]) : 0);
            return Send(call);
        }
        if (verb == "detach") {
            StopListening();  // a reader that has left must not count itself among the receivers
            CZTDetachFromZTCOServerFunc call(arg.size() > 1 ? Number(arg[1]) : plat::CurrentProcessId());
            return Send(call);
        }
        if (verb == "kv-set" && arg.size() == 3) {
            const std::u16string key = plat::Widen(arg[1]), value = plat::Widen(arg[2]);
            CZTSetSessionValueFunc call(key.c_str(), value.c_str(), 1);
            call.ownerProcessId = plat::CurrentProcessId();
            return Send(call);
        }
        if (verb == "kv-get" && arg.size() == 2) {
            const std::u16string key = plat::Widen(arg[1]);
            CZTGetSessionValueFunc call(key.c_str());
            return Send(call, [&] { return " value=" + plat::Narrow(call.value.c_str()); });
        }
        if (verb == "server-set" && arg.size() == 2) {
            std::vector<ServerInfo> entries;
            for (const std::string& entry : Split(arg[1], ',')) {
                const std::vector<std::string> f = Split(entry, ':');
                if (f.size() != 3) return false;
                entries.emplace_back(Number(f[0]), plat::Widen(f[1]).c_str(), uint16_t(Number(f[2])));
            }
            CZTSetServerInfoFunc call(entries);
            return Send(call);
        }
        if (verb == "server-get" && arg.size() == 3) {
            CZTGetServerInfoFunc call(Number(arg[1]));
            call.layer = Number(arg[2]);
            return Send(call, [&] {
                std::string text = " entries=" + std::to_string(call.entries.size());
                for (std::size_t i = 0; i < call.entries.size() && i < 4; ++i)
                    text += " " + plat::Narrow(call.entries[i].GetAddress().GetHost().c_str()) + ":" +
                            std::to_string(call.entries[i].GetAddress().GetPort());
                return text;
            });
        }
        if (verb == "login" && (arg.size() == 3 || arg.size() == 4))
            return Login(arg[1], arg[2], arg.size() == 4 ? Number(arg[3]) : 0);
        if (verb == "code" && arg.size() == 2) return ByCode(Number(arg[1]));
        if (verb == "raw" && arg.size() == 4) return Raw(Number(arg[1]), Number(arg[2]), Number(arg[3]));
        if ((verb == "read" || verb == "read-plug") && arg.size() >= 2)
            return Read(int(Number(arg[1])), arg.size() > 2 ? int(Number(arg[2])) : 10000, verb == "read-plug");
        if (verb == "frame" && arg.size() == 3) return Frame(Number(arg[1]), BytesOfHex(arg[2]));
        if (verb == "listen") return Listen(arg.size() > 1 && arg[1] == "plug");
        if (verb == "await" && arg.size() >= 2) {
            return Await(Number(arg[1]), arg.size() > 2 ? int(Number(arg[2])) : 1,
                         arg.size() > 3 ? int(Number(arg[3])) : 10000);
        }
        if (verb == "wait-file" && arg.size() >= 2) return WaitFile(arg[1], arg.size() > 2 ? int(Number(arg[2])) : 30000);
        if (verb == "wait-gone") {
            const bool gone = link_->ServiceEnded(arg.size() > 1 ? int(Number(arg[1])) : 10000);
            Say(gone ? "service ended" : "service runs");
            return gone;
        }
        Say("unknown step " + step);
        return false;
    }

private:
    bool Open(int withinMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(withinMs);
        ClientLink::Opened opened;
        do {
            opened = ClientLink::Open(domain_);
            if (opened.link) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < deadline);
        if (!opened.link) {
            Say("open failed " + plat::Narrow(ClientLink::OpenStepName(opened.step)));
            return false;
        }
        link_ = std::move(opened.link);
        Say("open ok pid=" + std::to_string(link_->servicePid()));
        return true;
    }

    template <class Describe>
    bool Send(CZTFunc& call, Describe describe) {
        const ClientLink::CallOutcome outcome = link_->Call(call, options_);
        std::string line = "call " + Hex(call.code) + " " + ClientLink::CallOutcomeText(outcome) +
                           " result=" + std::to_string(int32_t(call.replyResult));
        if (outcome == ClientLink::CallOutcome::Replied) line += describe();
        Say(line);
        return outcome != ClientLink::CallOutcome::ServiceEnded && outcome != ClientLink::CallOutcome::LockFailed;
    }
    bool Send(CZTFunc& call) {
        return Send(call, [] { return std::string(); });
    }

    bool Login(const std::string& id, const std::string& password, uint32_t gameCode) {
        const std::u16string wideId = plat::Widen(id), widePassword = plat::Widen(password);
        CZTLoginPassportFunc call;
        call.uGameCode = gameCode;
        call.loginId.Assign(wideId.c_str());
        call.password.Assign(widePassword.c_str());
        if (!Send(call)) return false;
        const CZTSharedInfo& info = link_->block();
        const auto* needle = reinterpret_cast<const uint8_t*>(widePassword.data());
        const std::size_t bytes = widePassword.size() * 2;
        const bool left = std::search(info.callArea, info.callArea + kCallAreaSize, needle, needle + bytes) !=
                          info.callArea + kCallAreaSize;
        Say(std::string("password in call area: ") + (left ? "yes" : "no"));
        return true;
    }

    bool ByCode(uint32_t code) {
        if (auto call = CreateFuncByCode(CallCode(code))) return Send(*call);
        CZTFunc bare(code);  // the factory does not know it: a bare call frame
        return Send(bare);
    }

    bool Raw(uint32_t code, uint32_t size, uint32_t lengthWord) {
        std::vector<uint8_t> frame(size, 0xA5);
        if (size >= kMinFrame) {
            CZTFunc bare(code);
            CZTSimpleStream stream;
            bare.direction = 1;
            if (bare.Encode(stream) == 1 && stream.GetFrameSize() <= size)
                std::memcpy(frame.data(), stream.GetFrame(), stream.GetFrameSize());
        }
        uint32_t replySize = 0;
        const auto outcome = link_->RawCall({code, frame.data(), size, lengthWord}, options_,
                                            [&](const uint8_t*, uint32_t n) { replySize = n; });
        Say("raw " + Hex(code) + " " + ClientLink::CallOutcomeText(outcome) + " reply=" + std::to_string(replySize));
        return outcome != ClientLink::CallOutcome::ServiceEnded;
    }

    bool Frame(uint32_t code, const std::vector<uint8_t>& frame) {
        if (frame.empty()) {
            Say("frame " + Hex(code) + " is no frame");
            return false;
        }
        std::vector<uint8_t> reply;
        const auto outcome =
            link_->RawCall({code, frame.data(), uint32_t(frame.size()), uint32_t(frame.size())}, options_,
                           [&](const uint8_t* bytes, uint32_t n) { reply.assign(bytes, bytes + n); });
        std::string line = "frame " + Hex(code) + " " + ClientLink::CallOutcomeText(outcome);
        if (outcome == ClientLink::CallOutcome::Replied) {
            const DecodedCall decoded = DecodeCallFrame(CallCode(code), CallDirection::kReply, reply.data(), reply.size());
            line += " result=" + (decoded.accepted ? std::to_string(int32_t(decoded.call->replyResult)) : "?");
            line += " reply=" + HexOfBytes(reply.data(), reply.size());
        }
        Say(line);
        return outcome != ClientLink::CallOutcome::ServiceEnded && outcome != ClientLink::CallOutcome::LockFailed;
    }

    bool Listen(bool plugHost) {
        if (listener_.joinable()) return true;
        listener_ = std::thread([this, plugHost] {
            const auto sink = [&](uint32_t code, const uint8_t* frame, uint32_t available, uint32_t& value,
                                  uint32_t left) {
                const DecodedEvent decoded = DecodeEventFrame(EventCode(code), frame, available);
                const uint32_t size = decoded.accepted ? FrameLength(frame, available) : 0;
                Say("event serial=" + std::to_string(Word(link_->block().eventSerial).load()) + " code=" + Hex(code) +
                    " value=" + std::to_string(value) + " left=" + std::to_string(left) +
                    " accepted=" + (decoded.accepted ? "1" : "0") + Describe(code, decoded) +
                    " frame=" + HexOfBytes(frame, size));
                std::lock_guard<std::mutex> guard(seenLock_);
                ++seen_[code];
                return 1;
            };
            while (!stopListening_.load()) {
                if (!link_->WaitForEvent(50)) {
                    if (link_->ServiceEnded()) return;
                    continue;
                }
                if (link_->ReadEvent(plugHost, sink, 10000) != ClientLink::ReadOutcome::Delivered)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        Say("listening");
        return true;
    }
    void StopListening() {
        stopListening_.store(true);
        if (listener_.joinable()) listener_.join();
    }
    // The length of a frame as its payload length word states it (head tag, length, payload, tail
    // tag), within `available`.
    static uint32_t FrameLength(const uint8_t* frame, uint32_t available) {
        if (available < 12) return 0;
        uint32_t payload = 0;
        std::memcpy(&payload, frame + 4, 4);
        return uint32_t(std::min<uint64_t>(uint64_t(payload) + 12, available));
    }

    bool Await(uint32_t code, int count, int withinMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(withinMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(seenLock_);
                if (seen_[code] >= count) break;
            }
            if (Clock::now() >= deadline) {
                Say("await " + Hex(code) + " timed out");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Say("awaited " + Hex(code) + " x" + std::to_string(count));
        return true;
    }

    static bool WaitFile(const std::string& path, int withinMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(withinMs);
        struct stat info {};
        while (::stat(path.c_str(), &info) != 0) {
            if (Clock::now() >= deadline) {
                Say("no file " + path);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Say("file " + path);
        return true;
    }

    bool Read(int count, int withinMs, bool plugHost) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(withinMs);
        int read = 0;
        const auto sink = [&](uint32_t code, const uint8_t* frame, uint32_t available, uint32_t& value,
                              uint32_t left) {
            const DecodedEvent decoded = DecodeEventFrame(EventCode(code), frame, available);
            Say("event serial=" + std::to_string(Word(link_->block().eventSerial).load()) + " code=" + Hex(code) +
                " value=" + std::to_string(value) + " left=" + std::to_string(left) +
                " accepted=" + (decoded.accepted ? "1" : "0") + Describe(code, decoded));
            if (hangInEvent_) std::this_thread::sleep_for(std::chrono::seconds(60));
            ++read;
            return propagate_;
        };
        while (read < count && Clock::now() < deadline) {
            if (!link_->WaitForEvent(50)) {
                if (link_->ServiceEnded()) {
                    Say("service ended");
                    return false;
                }
                continue;
            }
            const auto outcome = link_->ReadEvent(plugHost, sink, 10000);
            // Already read, or not yet the plug host's turn: the offer stays up until the others are done.
            if (outcome != ClientLink::ReadOutcome::Delivered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Say("read " + std::to_string(read));
        return read == count;
    }

    std::u16string domain_;
    std::unique_ptr<ClientLink> link_;
    ClientLink::CallOptions options_{5000, 30000};
    int propagate_ = 1;
    bool hangInEvent_ = false;
    std::thread listener_;
    std::atomic<bool> stopListening_{false};
    std::mutex seenLock_;
    std::map<uint32_t, int> seen_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    FakeHost host(plat::Widen(argv[1]));
    for (int i = 2; i < argc; ++i) {
        if (!host.Run(argv[i])) return 2;
    }
    Say("done");
    return 0;
}
