/*
 * Plays one messenger user in its own process: it loads the library, logs in, and then carries out
 * commands that the benchmark publishes in shared memory. Run alternates between the command
 * serial and the host window; library events arrive as posts to that window and reach OnPost only
 * while something pumps it, so each wait for an event has to pump. Results go back through the
 * shared words, with a time or failure count stored before the counter that announces it. The
 * sender acts on commands, while the receiver mostly reacts to sessions and files announced by
 * events.
 */
#include "bench/user_host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/futex_ping_pong.h"
#include "bench/two_users_control.h"
#include "calls/call_factory.h"
#include "platform/host_window.h"
#include "platform/text.h"
#include "serial/events/event_factory.h"
#include "serial/events/event_list.h"
#include "testpeers/quorlink_loaded.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kGame = 1;
constexpr uint32_t kSessionFlags = kSessionFlagChat | kSessionFlagFile;  // a host that shows chats and files
constexpr int kSetupMs = 30000;
constexpr uint32_t kFileOffered = 4;
constexpr uint32_t kFileReceiving = 5;
constexpr uint32_t kFileReceived = 6;
constexpr uint32_t kSessionEstablished = 3;

// Steady clock time, which the benchmark subtracts across the two host processes; that works
// because they share one machine's clock.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool IsOnline(uint32_t status) { return status >= 10 && status <= 12; }

// The window and the library calls are used from the one thread in Run, so the members need no
// lock. Only the words in the shared mapping are atomic.
class UserHost {
public:
    UserHost(TwoUsersControl& control, int index)
        : control_(control), me_(control.users[index]), index_(index), sender_(index == 0) {}

    int Run() {
        std::string error;
        if (!library_.Load(QUORLINK_PATH, &error)) return Fail("cannot load the library: " + error);
        CZTInitializeFunc init(kGame, kSessionFlags);
        Call(init);
        windows_.push_back(std::make_unique<plat::HostWindow>());
        // The window is registered before the login call, since the login reply arrives as a post
        // to it.
        CZTRegisterCallbackFunc reg(windows_.back()->handle(), 0x400);
        Call(reg);
        CZTSetServerInfoFunc servers({ServerInfo(1, u"127.0.0.1", uint16_t(me_.loginPort))});
        if (Call(servers) != 1) return Fail("the library did not take the servers");
        CZTLoginBrastelPassportFunc login(plat::Widen(me_.passport).c_str(), 0);
        login.uGameCode = kGame;
        if (Call(login) != 1) return Fail("the login call failed");
        // online_ is set by OnPost while this pumps.
        if (!PumpUntil([&] { return online_; }, kSetupMs)) return Fail("no login reply within 30 s");
        Tell(me_.online, 1);
        for (;;) {
            const uint32_t serial = me_.commandSerial.load();
            if (serial != doneSerial_) {
                // Read after the serial, because the benchmark stores the command first and raises
                // the serial second.
                const auto command = UserCommand(me_.command.load());
                if (command == UserCommand::kQuit) {
                    CZTLogoutMessengerFunc logout;
                    Call(logout);
                    // Acknowledged before returning, since the benchmark waits for this serial
                    // before it waits for the process to exit.
                    Done(serial);
                    return 0;
                }
                // A failed command ends the host: Fail raises the failed word, which stops the
                // benchmark's wait.
                if (!Carry(command)) return Fail("command " + std::to_string(uint32_t(command)) + " failed");
                Done(serial);
                // Looks for another command at once instead of sleeping first.
                continue;
            }
            if (sender_) {
                // The sender sleeps on its command word; its window only gets its own echoes.
                AwaitChangeFor(me_.commandSerial, serial, 20);
                Pump(0);
            } else {
                // The receiver sleeps on its window, which is what is measured; commands wait a slice.
                Pump(20);
            }
        }
    }

private:
    // The reason is printed before the flag is raised, so it is out by the time the benchmark
    // reports the failure. The result is the exit code Run returns.
    int Fail(const std::string& why) {
        std::fprintf(stderr, "bench user %d: %s\n", index_, why.c_str());
        Tell(me_.failed, 1);
        return 3;
    }
    // Only prints and yields false. Run then calls Fail for the command, so such a failure leaves
    // two lines.
    bool Why(const std::string& why) {
        std::fprintf(stderr, "bench user %d: %s\n", index_, why.c_str());
        return false;
    }
    static void Tell(std::atomic<uint32_t>& word, uint32_t value) {
        // The store comes before the wake, so that a woken waiter finds the new value.
        word.store(value);
        FutexWake(word);
    }
    void Done(uint32_t serial) {
        // Remembers the serial, so that Run does not carry out the same command again.
        doneSerial_ = serial;
        Tell(me_.doneSerial, serial);
    }

    int Call(CZTFunc& call) { return library_.Call(call); }

    bool Carry(UserCommand command) {
        switch (command) {
            case UserCommand::kAwaitFriend: return AwaitFriend();
            case UserCommand::kOpenChat: return OpenChat();
            case UserCommand::kSay: return Say(me_.count.load());
            case UserCommand::kSendFile: return SendFile(me_.path);
            // kQuit does not come here, as Run handles it; other values end the host as a failed
            // command.
            default: return false;
        }
    }

    // ---- events ----

    std::size_t Pump(uint32_t timeoutMs) {
        return qtest::PumpPosts(library_, windows_, timeoutMs, [&](const qtest::PostedEvent& e) { OnPost(e); });
    }

    template <class Met>
    bool PumpUntil(Met met, int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the clock, so one that already holds succeeds without
        // pumping.
        while (!met()) {
            if (Clock::now() > until) return false;
            Pump(10);
        }
        return true;
    }

    void OnPost(const qtest::PostedEvent& e) {
        // Taken before decoding, so that the decoding time is not part of the measured delay.
        const int64_t at = NowNs();  // the moment the event reached the host's window
        DecodedEvent decoded = DecodeEventFrame(EventCode(e.code), e.frame, e.bytes);
        if (!decoded.event || !decoded.accepted) return;
        CZTEvent& event = *decoded.event;
        if (auto* reply = dynamic_cast<CZTMessengerReplyEvent*>(&event)) {
            if (reply->nResultCode == 0 || reply->nResultCode == 1) online_ = true;
        } else if (auto* said = dynamic_cast<CZTCSChatMessageReceivedEvent*>(&event)) {
            if (sender_ || said->uSerialKey != me_.chatKey.load()) return;  // the sender's own echo
            // A plain load and store is enough, as only this thread writes the counter.
            const uint32_t n = me_.received.load() + 1;
            // The third message must read "bench message 3". If it is lost, message 4 is compared
            // with that text and counted as wrong, and so is each one after it.
            if (plat::Narrow(said->message.text.c_str()) != ChatText(n)) me_.outOfOrder.fetch_add(1);
            // Stored before received is raised, because the benchmark reads this time as soon as
            // the count reaches its target.
            me_.receivedNs.store(at);
            Tell(me_.received, n);
        } else if (auto* created = dynamic_cast<CZTGSSessionCreatedEvent*>(&event)) {
            if (!sender_) Watch(created->uSerialKey, created->session.sessionType);
        } else if (auto* files = dynamic_cast<CZTFDSFileDownloadEventReceivedEvent*>(&event)) {
            OnFiles(files->uSerialKey, files->files, at);
        }
    }

    // ---- the receiver's sessions ----

    // A session the friend opened, as the library announces it: a chat once its first message came,
    // a download once established. Its events go to the window from now on; a download session gets
    // its folder, and its files are asked for once (an offer may have come before the watch).
    void Watch(uint32_t key, uint32_t type) {
        CZTGSRegisterCallbackFunc reg(key, windows_.front()->handle(), 0x400);
        Call(reg);
        if (type == kSessionTypeChat) {
            // Chat messages are counted only when their key equals this word, so it has to be set
            // before the first of them is handled.
            Tell(me_.chatKey, key);
        } else if (type == kSessionTypeFileDownload) {
            CZTFDSSetDownloadDirFunc dir(key, plat::Widen(control_.inbox).c_str());
            Call(dir);
            // Set before the file list is fetched, because OnFiles ignores files of another key.
            Tell(me_.fileKey, key);
            CZTFUDSGetFileEventFunc list(key);
            if (Call(list) == 1 && list.replyResult == 1) OnFiles(key, list.items, NowNs());
        }
    }

    // Called both with the list fetched in Watch and with events, so the same file can come more
    // than once. The two sets make sure that each file number is accepted once and counted as
    // ended once.
    void OnFiles(uint32_t key, const std::vector<CZTFileEvent>& files, int64_t at) {
        if (key != me_.fileKey.load()) return;
        for (const CZTFileEvent& f : files) {
            if (ended_.count(f.fileNumber)) continue;
            const uint32_t state = f.transferValue1;
            // insert reports true only for a new number, so a repeated offer is not accepted
            // again.
            if (state == kFileOffered && accepted_.insert(f.fileNumber).second) {
                CZTFDSControlFunc accept(key, 1, f.fileNumber);
                Call(accept);
            } else if (state == kFileReceived) {
                ended_.insert(f.fileNumber);
                // Stored before filesEnded grows, since the benchmark reads it once that counter
                // reaches its target.
                me_.fileDoneNs.store(at);
                Tell(me_.filesEnded, me_.filesEnded.load() + 1);
            } else if (state != kFileOffered && state != kFileReceiving) {
                ended_.insert(f.fileNumber);
                std::fprintf(stderr, "bench user %d: file %u ended in state %u\n", index_, f.fileNumber, state);
                // Raised before filesEnded for the same reason: the benchmark checks for failures
                // right after its wait ends.
                me_.filesFailed.fetch_add(1);
                Tell(me_.filesEnded, me_.filesEnded.load() + 1);
            }
        }
    }

    // ---- the sender's commands ----

    bool AwaitFriend() {
        const auto until = Clock::now() + std::chrono::milliseconds(kSetupMs);
        for (;;) {
            // A new call on each pass, as the friend may come online between two of them.
            CZTGetFriendListFunc list(0, 0);
            if (Call(list) == 1) {
                std::vector<CZTFriendInfo> all = list.uncategorized;
                for (const CZTCateFriendInfo& category : list.categories)
                    all.insert(all.end(), category.friends.begin(), category.friends.end());
                for (const CZTFriendInfo& f : all) {
                    if (!IsOnline(f.status)) continue;
                    // The first friend found online is taken, which suits a user table with a
                    // single friendship. Later chat and file requests go to this key.
                    friend_ = CZTPeerKey{f.key.oidFriend, f.key.keyVirtual.uGameCode, f.key.keyVirtual.uVirtualIDcode};
                    // The benchmark uses this port to recognise connections to the friend's local
                    // session server.
                    Tell(me_.friendPort, f.sessionPort);
                    return true;
                }
            }
            if (Clock::now() > until) return Why("the friend was not online within 30 s");
            Pump(20);
        }
    }

    // Asks for the session's state repeatedly and pumps the window between the questions, up to
    // kSetupMs.
    bool AwaitEstablished(uint32_t key) {
        return PumpUntil(
            [&] {
                CZTGSGetSessionInfoFunc info(key);
                return Call(info) == 1 && info.replyResult == 1 && info.session.status == kSessionEstablished;
            },
            kSetupMs);
    }

    bool OpenChat() {
        CZTRequestChatSessionFunc chat(friend_, 0);
        if (Call(chat) != 1 || chat.keys.Key() == 0)
            return Why("the chat request (0xA001) failed, result " + std::to_string(chat.replyResult));
        const uint32_t key = chat.keys.Key();
        CZTGSRegisterCallbackFunc reg(key, windows_.front()->handle(), 0x400);
        Call(reg);
        if (!AwaitEstablished(key)) return Why("the chat session was not established within 30 s");
        // Told only once the session is established, because Say sends to the key in this word.
        Tell(me_.chatKey, key);
        return true;
    }

    bool Say(uint32_t count) {
        CZTChatMessage message;
        message.szSenderName = u"alice";
        for (uint32_t i = 0; i < count; ++i) {
            // said_ carries on across commands: after the one message that opens the chat, a count
            // of 3 sends numbers 2, 3 and 4. The receiver numbers what it gets in the same way.
            message.text = plat::Widen(ChatText(++said_)).c_str();
            CZTCSSendChatMessageFunc say(me_.chatKey.load(), message);
            // Overwritten before each call, so after the loop it holds the time of the last
            // message.
            me_.sentNs.store(NowNs());
            if (Call(say) != 1) return Why("the chat message call (0xC101) failed");
        }
        Pump(0);
        return true;
    }

    bool SendFile(const std::string& path) {
        CZTFilePath file;
        file.path = plat::Widen(path).c_str();
        CZTRequestFileUploadSessionFunc send(friend_, 0, {file});
        // Taken before the request, so the measured time includes setting up the session when this
        // is the first file.
        me_.sentNs.store(NowNs());
        if (Call(send) != 1 || send.replyResult != 1)
            return Why("the file upload request (0xA003) failed, result " + std::to_string(send.replyResult));
        // The library hands a later file to the upload session it has with the friend: no key then.
        const uint32_t key = send.keys.Key();
        // With a session already known, this succeeds without registering or waiting again. A zero
        // key with no earlier session prints the reason and fails.
        if (key == 0 || key == me_.fileKey.load()) return me_.fileKey.load() != 0 || Why("no upload session");
        CZTGSRegisterCallbackFunc reg(key, windows_.front()->handle(), 0x400);
        Call(reg);
        if (!AwaitEstablished(key)) return Why("the upload session was not established within 30 s");
        Tell(me_.fileKey, key);
        return true;
    }

    TwoUsersControl& control_;
    UserWords& me_;
    const int index_;
    const bool sender_;
    qtest::LoadedQuorlink library_;
    std::vector<std::unique_ptr<plat::HostWindow>> windows_;
    uint32_t doneSerial_ = 0;
    bool online_ = false;
    CZTPeerKey friend_;
    uint32_t said_ = 0;
    // File numbers already accepted, and those already counted as ended.
    std::set<uint32_t> accepted_, ended_;    // files by number
};

// Opens without O_CREAT, so the result is null when the benchmark has not made the mapping.
// Closing the descriptor leaves the mapping in place.
TwoUsersControl* MapControl(long benchmarkPid) {
    const int fd = ::shm_open(TwoUsersControlName(benchmarkPid).c_str(), O_RDWR, 0600);
    if (fd < 0) return nullptr;
    void* p = ::mmap(nullptr, sizeof(TwoUsersControl), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<TwoUsersControl*>(p);
}

}  // namespace

int RunUserHost(int index, long benchmarkPid) {
    // A benchmark that dies takes its hosts with it; their services end once their client has gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after the death signal is requested: a parent that died before then sends no signal,
    // but the parent id no longer matches.
    if (::getppid() != benchmarkPid || index < 0 || index > 1) return 2;
    TwoUsersControl* control = MapControl(benchmarkPid);
    if (!control) return 2;
    // The environment is set from these words before UserHost exists, and so before the library is
    // loaded and can start its service.
    UserWords& me = control->users[index];
    ::setenv("QUOR_ROOT", me.root, 1);
    ::setenv("QUOR_NAMESPACE", me.objectNamespace, 1);
    ::setenv("QUOR_SESSION_BIND", "127.0.0.1", 1);  // the local session server on loopback only
    try {
        return UserHost(*control, index).Run();
    } catch (...) {
        std::fprintf(stderr, "bench user %d: stopped by an exception\n", index);
        // Raised here because an exception bypasses Fail, and the benchmark would otherwise wait
        // until its time ran out.
        me.failed.store(1);
        FutexWake(me.failed);
        return 3;
    }
}

}  // namespace bench
