// GameLogSession: a game's progress (stages) and errors, sent to the maker's game-log web service.
// Each report becomes one GET URL, queued here and sent by a worker thread of the session's own, so
// the game's thread never waits on the network; replies are never read. A report names the
// machine, the user and the game run both in its query and as the cookies _MID, _OID and _SID:
//
//   <base>?type=stage&stageTo=<stage>&stageFrom=<last stage>&comment=<c>&_oid=<user>&_sid=<session>&_mid=<machine>
//   <base>?type=error&error=<error>&stageFrom=<last stage>&comment=<c>&_oid=<user>&_sid=<session>&_mid=<machine>
//
// The machine id is the base64 hardware address of the adapter routed toward the auth server, the
// user id the user serial of the first passport on the process command line (the passport itself
// goes nowhere). At most kQueueLimit reports wait; more are dropped.
//
// Threads: Start, the writes and Stop come from the host's threads one at a time (under the
// exports' lock); the worker is the only other thread and shares only the queue, under queueLock_,
// which neither side holds during a request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "infra/locks.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "serial/fixed_string.h"

class GameLogSession {
public:
    static constexpr std::size_t kQueueLimit = 8;
    static constexpr std::size_t kEscapedCommentUnits = 1024;
    // How long Stop waits for the worker before it gives up on an orderly end.
    static constexpr int kStopWaitMs = 1000;
    // The session id a host passes to ask for a generated one.
    static constexpr std::u16string_view kGeneratedSessionMark = u"%SID%";
    static constexpr int32_t kGivenSessionStage = -1;
    static constexpr int32_t kGeneratedSessionStage = -2;

    // One queued report, its texts cut to what the service's cookies and URLs take.
    struct Entry {
        CZTFixedString<10> machineId;
        CZTFixedString<32> userId;
        CZTFixedString<32> sessionId;
        CZTFixedString<1024> url;
    };

    using CommandLineSource = std::function<std::u16string()>;

    GameLogSession();
    ~GameLogSession();  // stops the worker
    GameLogSession(const GameLogSession&) = delete;
    GameLogSession& operator=(const GameLogSession&) = delete;

    // 1 when the worker runs; 0 when it ran already, `baseUrl` is empty or the worker did not start.
    int Start(std::u16string_view applicationName, std::u16string_view baseUrl, std::u16string_view sessionId);
    // Ends the worker and joins it; reports still queued wait for the next Start.
    void Stop();
    // 1 when queued; 0 when not started or the queue is full.
    int WriteStageLog(int32_t stage, std::u16string_view comment);
    int WriteErrorLog(int32_t error, std::u16string_view comment);

    bool started() const { return started_; }
    const std::u16string& sessionId() const { return sessionId_; }
    const std::u16string& applicationName() const { return applicationName_; }
    const std::u16string& agent() const { return agent_; }
    const std::u16string& machineId() const { return machineId_; }
    uint32_t userId() const { return userId_.load(); }
    // The signed-in user's identifier, from the auth sign-in (any thread).
    void SetUserId(uint32_t id) { userId_.exchange(id); }
    int32_t lastStage() const { return lastStage_; }
    std::size_t queued();

    // Where Start reads the command line: this process's unless a test says otherwise.
    void SetCommandLineSource(CommandLineSource source) { commandLine_ = std::move(source); }

private:
    // One report from its URL format (base, code, last stage, comment, user, session, machine).
    int Write(std::u16string_view format, int32_t code, std::u16string_view comment);
    int Enqueue(const std::u16string& url);
    void Work(const plat::StopToken& stop, const std::string& agent);
    bool TakeOldest(Entry& out);
    static void Send(const Entry& entry, const std::string& agent, const plat::StopToken& stop);

    bool started_ = false;
    std::u16string applicationName_ = u"Unknown";
    std::u16string agent_;
    std::u16string baseUrl_;
    std::u16string machineId_;
    std::u16string sessionId_;
    std::atomic<uint32_t> userId_{0};
    int32_t lastStage_ = 0;
    CommandLineSource commandLine_;

    CSLock queueLock_{4000};
    std::deque<Entry> queue_;
    plat::Event wake_;
    std::unique_ptr<plat::Thread> worker_;
};

// The user serial of the first "QS" passport on `commandLine` that parses (each candidate runs to
// the next blank, quote or the end); nothing when none does.
bool FindCommandLinePassportUser(std::u16string_view commandLine, uint32_t& userId);
