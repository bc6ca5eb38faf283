// bridge_game: a game on the game-side API, which loads "libQuorplay.so" by the loader's search
// (LD_LIBRARY_PATH), for the bridge's tests. It runs the steps of its command line in order and
// prints one line for each.
//
//   patch=OPTION          SetPatchOption                      "patch ret=R"
//   locale=LOCALE=REGION  SetLocaleAndRegion, both errors given "locale ret=R error=E error2=F"
//   tpv                   IsTPVInstalled                      "tpv installed=N"
//   init=GAME             Initialize                          "init ret=R"
//   window                a window registered for message 0x400 "window ret=R"
//   set=KEY=VALUE         SetSessionValue                     "set ret=R"
//   get=KEY               GetSessionValue                     "get ret=R value=V"
//   server-info           0x801E through the transport        "server-info ret=R entries=N out=B"
//   raw=CODE=VERSION      a request straight to the bridge's call export, its reply asked for with
//                         VERSION (and the request sealed with it, or with 1 when no cryptor has it):
//                         0x2109, 0x8017 and 0x801E as themselves, any other code with the frame of
//                         0x2109          "raw CODE vVERSION ret=R place=buffer|block len=L version=V result=X"
//                         and for a block "block freed=F again=A"
//   pump=N                the next N posts of the window through a CZTEventHandler (10 s at most):
//                         "event CODE handled=H freed=F again=A"
//   frees                 ZTCO_MemoryFree of null and of blocks the bridge never gave out
//                         "frees null=R stack=R heap=R"
//   servers=KIND:HOST:PORT[,...]  SetServerInfo                "servers-set ret=R"
//   passport=TEXT         0x110C, the messenger login of a passport (game 1) "passport ret=R"
//   pump-until=CODE       posts as pump takes them until one of CODE has come (30 s at most)
//   logout                LogoutMessenger                     "logout ret=R"
//   race=N=POSTS          two threads make N calls each (one through the transport, one straight to
//                         the bridge) while this one takes POSTS posts through the event handler
//                         "race calls=C wrong=W events=E freed=F"
// "out=B" is the number of handed-out blocks the process's table still records. Every step is
// checked before any runs; a bad one ends the program with 2 and a line on the error output, and so
// does a step that cannot run ("fail <why>").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calls/identity.h"
#include "calls/login.h"
#include "calls/process.h"
#include "gameapi/bridge.h"
#include "gameapi/client_object.h"
#include "gameapi/event_handler.h"
#include "gameapi/manager.h"
#include "infra/stream_cryptor.h"
#include "platform/host_blocks.h"
#include "platform/host_window.h"
#include "platform/program_options.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "serial/simple_stream.h"

namespace {

using C = CZTCOClientObject;
using qtest::Hex;
using qtest::Say;
using qtest::Split;
using qtest::StepNumber;

constexpr char kProgram[] = "bridge_game";
constexpr char kHelp[] =
    "usage: bridge_game STEP...\n"
    "A game on the game-side API: it loads libQuorplay.so by the loader's search (LD_LIBRARY_PATH), which\n"
    "loads libQuorlink.so beside itself or at QUOR_QUORLINK, and runs its steps in order, one line each.\n"
    "Numbers are decimal or 0x hexadecimal.\n"
    "  patch=OPTION                 SetPatchOption\n"
    "  locale=LOCALE=REGION         SetLocaleAndRegion\n"
    "  tpv                          IsTPVInstalled\n"
    "  init=GAME                    Initialize\n"
    "  window                       a window registered for message 0x400\n"
    "  set=KEY=VALUE, get=KEY       SetSessionValue, GetSessionValue\n"
    "  server-info                  0x801E through the transport\n"
    "  raw=CODE=VERSION             a request straight to the bridge's call export (VERSION 0 to 255)\n"
    "  pump=N                       the window's next N posts through the event handler (10 s at most)\n"
    "  pump-until=CODE              posts until one of CODE has come (30 s at most)\n"
    "  frees                        ZTCO_MemoryFree of null and of blocks the bridge never gave out\n"
    "  servers=KIND:HOST:PORT[,...] SetServerInfo (ports 1 to 65535)\n"
    "  passport=TEXT                0x110C, the messenger login of a passport for game 1\n"
    "  logout                       LogoutMessenger\n"
    "  race=N=POSTS                 N calls on each of two threads while POSTS posts are taken\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 when every step ran, 2 for a bad command line or a step that could not run.\n";

constexpr qtest::StepForm kForms[] = {
    {"patch", 1, 1, 0b1},  {"locale", 2, 2, 0b11},     {"tpv", 0, 0, 0},  {"init", 1, 1, 0b1},
    {"window", 0, 0, 0},   {"set", 2, 2, 0},           {"get", 1, 1, 0},  {"server-info", 0, 0, 0},
    {"raw", 2, 2, 0b11},   {"pump", 1, 1, 0b1},        {"frees", 0, 0, 0}, {"servers", 1, 1, 0},
    {"passport", 1, 1, 0}, {"pump-until", 1, 1, 0b1}, {"logout", 0, 0, 0}, {"race", 2, 2, 0b11},
};

// What is wrong with a step, or "" when it can run.
std::string CheckStep(const std::string& step) {
    const std::vector<std::string> p = Split(step, '=');
    for (const qtest::StepForm& form : kForms) {
        if (p[0] != form.verb) continue;
        if (std::string why = qtest::CheckStepForm(step, p, form); !why.empty()) return why;
        if (p[0] == "servers") return qtest::CheckServerList(step, p[1]);
        if (p[0] == "raw" && !plat::ParseBoundedNumber(p[2], 0, 255, true))
            return "step " + step + ": " + p[2] + " is not a version from 0 to 255";
        return "";
    }
    return "step " + step + ": unknown (see --help)";
}

constexpr uint32_t kWindowMessage = 0x400;
constexpr auto kPumpLimit = std::chrono::seconds(10);
constexpr auto kLoginLimit = std::chrono::seconds(30);

[[noreturn]] void Fail(const std::string& why) {
    Say("fail " + why);
    std::exit(2);
}

std::string Out() { return " out=" + std::to_string(plat::RecordedHostBlocks()); }

// Notes whether the handler of the event's code ran.
class NotingHandler : public CZTEventHandler {
public:
    bool handled = false;
    void DispatchEvent(CZTEvent* event) override {
        CZTEventHandler::DispatchEvent(event);
        handled = event->handled != 0;
    }
};

std::unique_ptr<CZTFunc> RequestOf(uint32_t code) {
    switch (code) {
        case 0x8017: return std::make_unique<CZTIsTPVInstalledFunc>();
        case 0x801E: return std::make_unique<CZTGetServerInfoFunc>(kServerKindLogin);
        default: return std::make_unique<CZTSetCodePageFunc>(65001);
    }
}

class Game {
public:
    void Run(const std::string& step) {
        const std::vector<std::string> p = Split(step, '=');
        const std::string& verb = p[0];
        if (verb == "patch") {
            Say("patch ret=" + std::to_string(C::GetInstance()->SetPatchOption(StepNumber(p.at(1)))));
        } else if (verb == "locale") {
            int error = -1, error2 = -1;
            const int ret =
                C::GetInstance()->SetLocaleAndRegion(StepNumber(p.at(1)), StepNumber(p.at(2)), &error, &error2);
            Say("locale ret=" + std::to_string(ret) + " error=" + std::to_string(error) +
                " error2=" + std::to_string(error2));
        } else if (verb == "tpv") {
            Say("tpv installed=" + std::to_string(C::IsTPVInstalled()));
        } else if (verb == "init") {
            Say("init ret=" + std::to_string(C::Initialize(StepNumber(p.at(1)))));
        } else if (verb == "window") {
            window_ = std::make_unique<plat::HostWindow>();
            Say("window ret=" + std::to_string(C::RegisterCallback(window_->handle(), kWindowMessage)));
        } else if (verb == "set") {
            Say("set ret=" + std::to_string(C::SetSessionValue(p.at(1).c_str(), p.at(2).c_str(), 1)));
        } else if (verb == "get") {
            char value[256] = {};
            const int ret = C::GetSessionValue(p.at(1).c_str(), value);
            Say("get ret=" + std::to_string(ret) + " value=" + value);
        } else if (verb == "server-info") {
            CZTGetServerInfoFunc call(kServerKindLogin);
            const int ret = CZTManager::GetInstance()->CallZTFunc(&call);
            Say("server-info ret=" + std::to_string(ret) + " entries=" + std::to_string(call.entries.size()) + Out());
        } else if (verb == "raw") {
            Raw(StepNumber(p.at(1)), uint8_t(StepNumber(p.at(2))));
        } else if (verb == "pump") {
            const uint32_t count = StepNumber(p.at(1));
            const auto until = std::chrono::steady_clock::now() + kPumpLimit;
            for (uint32_t taken = 0; taken < count;) {
                if (std::chrono::steady_clock::now() > until) Fail("only " + std::to_string(taken) + " posts");
                if (const auto event = TakePost(100)) {
                    SayPost(*event);
                    ++taken;
                }
            }
        } else if (verb == "servers") {
            std::vector<ServerInfo> entries;
            for (const std::string& entry : Split(p.at(1), ',')) {
                const std::vector<std::string> f = Split(entry, ':');
                entries.emplace_back(StepNumber(f[0]), plat::Widen(f[1]).c_str(), uint16_t(StepNumber(f[2])));
            }
            Say("servers-set ret=" + std::to_string(C::SetServerInfo(entries)));
        } else if (verb == "passport") {
            CZTLoginBrastelPassportFunc login(plat::Widen(p.at(1)).c_str(), 0);
            login.uGameCode = 1;
            Say("passport ret=" + std::to_string(CZTManager::GetInstance()->CallZTFunc(&login)));
        } else if (verb == "pump-until") {
            const uint32_t code = StepNumber(p.at(1));
            const auto until = std::chrono::steady_clock::now() + kLoginLimit;
            for (bool seen = false; !seen;) {
                if (std::chrono::steady_clock::now() > until) Fail("no post " + Hex(code));
                if (const auto event = TakePost(100)) {
                    SayPost(*event);
                    seen = event->code == code;
                }
            }
        } else if (verb == "logout") {
            Say("logout ret=" + std::to_string(C::LogoutMessenger()));
        } else if (verb == "frees") {
            int local = 0;
            void* heap = std::malloc(16);
            const int onHeap = CZTManager::GetInstance()->MemoryFree(heap);
            std::free(heap);
            Say("frees null=" + std::to_string(CZTManager::GetInstance()->MemoryFree(nullptr)) +
                " stack=" + std::to_string(CZTManager::GetInstance()->MemoryFree(&local)) +
                " heap=" + std::to_string(onHeap));
        } else if (verb == "race") {
            Race(StepNumber(p.at(1)), StepNumber(p.at(2)));
        }
    }

private:
    struct Taken {
        uint32_t code = 0;
        int handled = 0, freed = 0, again = 0;
    };

    static void SayPost(const Taken& event) {
        Say("event " + Hex(event.code) + " handled=" + std::to_string(event.handled) +
            " freed=" + std::to_string(event.freed) + " again=" + std::to_string(event.again));
    }

    // One post of the window through the event handler; the frame's second give-back must be refused.
    std::optional<Taken> TakePost(uint32_t timeoutMs) {
        if (!window_) Fail("no window");
        const auto message = window_->GetMessage(timeoutMs);
        if (!message) return std::nullopt;
        if (message->message != kWindowMessage) Fail("message " + Hex(message->message));
        void* frame = reinterpret_cast<void*>(message->lParam);
        Taken taken;
        taken.code = uint32_t(message->wParam);
        handler_.handled = false;
        taken.freed = handler_.OnEvent(taken.code, frame);
        taken.handled = handler_.handled ? 1 : 0;
        taken.again = CZTManager::GetInstance()->MemoryFree(frame);
        return taken;
    }

    void Raw(uint32_t code, uint8_t version) {
        const CZTBridge& bridge = CZTBridge::Get();
        if (!bridge.callZTFunction) Fail("no bridge");
        std::unique_ptr<CZTFunc> call = RequestOf(code);
        CZTSimpleStream request;
        call->direction = 1;
        const uint8_t sealer = GetStreamCryptorRegistry().FindByVersion(version) ? version : 1;
        if (call->Encode(request) != 1 || request.Encrypt(sealer) != 1) Fail("encode");
        std::vector<uint8_t> buffer(0x100000);
        void* reply = buffer.data();
        uint32_t length = uint32_t(buffer.size());
        const int ret = bridge.callZTFunction(code, request.GetFrame(), version, &reply, &length);
        std::string line = "raw " + Hex(code) + " v" + std::to_string(version) + " ret=" + std::to_string(ret);
        if (ret == 1) {
            uint32_t head = 0;
            std::memcpy(&head, reply, 4);
            const CStreamCryptor* replySealer = GetStreamCryptorRegistry().FindByHeadTag(head);
            CZTSimpleStream in;
            std::unique_ptr<CZTFunc> answer = RequestOf(code);
            answer->replyResult = 99;
            if (in.SetFrame(reply, length, false) == 1) {
                answer->direction = 0;
                answer->Decode(in);
            }
            line += std::string(" place=") + (reply == buffer.data() ? "buffer" : "block") +
                    " len=" + std::to_string(length) +
                    " version=" + (replySealer ? std::to_string(replySealer->GetVersion()) : std::string("?")) +
                    " result=" + std::to_string(answer->replyResult);
        }
        Say(line + Out());
        if (ret == 1 && reply != buffer.data()) {
            const int freed = bridge.memoryFree(reply);
            const int again = bridge.memoryFree(reply);
            Say("block freed=" + std::to_string(freed) + " again=" + std::to_string(again) + Out());
        }
    }

    // The bridge takes calls from two threads at once while the library's event thread posts and
    // this one gives the frames back.
    void Race(uint32_t calls, uint32_t posts) {
        std::atomic<int> wrong{0}, made{0};
        std::thread transport([&] {
            for (uint32_t i = 0; i < calls; ++i) {
                char value[256] = {};
                if (C::GetSessionValue("race", value) != 1) ++wrong;
                ++made;
            }
        });
        std::thread straight([&] {
            const CZTBridge& bridge = CZTBridge::Get();
            CZTSetCodePageFunc call(65001);
            CZTSimpleStream request;
            call.direction = 1;
            if (call.Encode(request) != 1 || request.Encrypt(1) != 1) return;
            std::vector<uint8_t> buffer(4096);
            for (uint32_t i = 0; i < calls; ++i) {
                void* reply = buffer.data();
                uint32_t length = uint32_t(buffer.size());
                if (bridge.callZTFunction(0x2109, request.GetFrame(), 1, &reply, &length) != 1 || reply != buffer.data())
                    ++wrong;
                ++made;
            }
        });
        uint32_t events = 0, freed = 0;
        const auto until = std::chrono::steady_clock::now() + kPumpLimit;
        while (events < posts && std::chrono::steady_clock::now() < until) {
            if (const auto event = TakePost(50)) {
                ++events;
                if (event->freed == 1 && event->again == 0) ++freed;
            }
        }
        transport.join();
        straight.join();
        Say("race calls=" + std::to_string(made.load()) + " wrong=" + std::to_string(wrong.load()) +
            " events=" + std::to_string(events) + " freed=" + std::to_string(freed) + Out());
    }

    std::unique_ptr<plat::HostWindow> window_;
    NotingHandler handler_;
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    if (argc < 2) return plat::ProgramFailure(kProgram, "no steps (see --help)", plat::kExitUsage);
    for (int i = 1; i < argc; ++i)
        if (const std::string why = CheckStep(argv[i]); !why.empty())
            return plat::ProgramFailure(kProgram, why, plat::kExitUsage);
    CZTManager::GetInstance()->SetCodePage(65001);
    Game game;
    for (int i = 1; i < argc; ++i) game.Run(argv[i]);
    Say("done");
    return 0;
}
