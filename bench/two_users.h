// Two users of the messenger, alice and bob, friends of each other: each a host process on the real
// libQuorlink.so with a Quorhost of its own (own folder and object namespace), logged in by passport
// to the loopback login server, with the loopback session server beside it (the roles quor-servers
// runs, here in the benchmark's process). Alice talks and sends; bob's window receives.
//
// A program that uses them answers "--bench-user" with RunUserHost (bench/user_host.h) from its main
// and calls TwoUsers::EndShared before it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class TwoUsers {
public:
    // Both users, started and online at the first use and kept for the program's life; null, with
    // why in `why`, when they could not be started.
    static TwoUsers* Shared(std::string* why);
    // The users when they were started, else null.
    static TwoUsers* Running();
    // Both hosts log out and end, their services after them; the servers stop, the folder goes.
    static void EndShared();

    ~TwoUsers();
    TwoUsers(const TwoUsers&) = delete;
    TwoUsers& operator=(const TwoUsers&) = delete;

    // The run's own folder (bob's inbox is a folder inside it).
    const std::string& folder() const { return folder_; }

    // A chat session from alice to bob, established on both sides and known to bob's host, which
    // learns of it from its first message (once; later calls find it).
    bool OpenChat(std::string* why);
    // Alice writes `count` messages back to back; true once bob's window has had them all, in
    // order. `lastNs`: from alice's send call of the last one to its arrival in bob's window.
    bool Say(uint32_t count, int64_t* lastNs, std::string* why);
    // Alice offers the file at `path` (its name must be new to the session); true once bob's
    // service has it whole. `ns`: from alice's send call to bob's window told the file complete.
    bool SendFile(const std::string& path, int64_t* ns, std::string* why);

    // Where the chat and the file sessions went ("" before they were opened): the session server,
    // or the local session server of one of the users.
    const std::string& chatRoute() const { return chatRoute_; }
    const std::string& fileRoute() const { return fileRoute_; }

    // CPU nanoseconds used so far by the Quorhost processes of user 0 (alice) or 1 (bob).
    int64_t ServiceCpuNs(int user) const;

private:
    struct Parts;
    TwoUsers();
    bool Start(std::string* why);
    bool Command(int user, uint32_t command, std::string* why, int timeoutMs);
    // Until the counter `word` reaches `target`; false with why (`missed` when the time ran out).
    bool Await(std::atomic<uint32_t>& word, uint32_t target, int timeoutMs, std::string* why,
               const std::string& missed) const;
    bool Failed(std::string* why) const;
    // Connections now established to each port that may carry a session.
    std::vector<int> RouteConnections() const;
    std::string RouteTaken(const std::vector<int>& before) const;
    std::vector<int> ServicePids(int user) const;
    void End();
    void EndHosts();

    std::unique_ptr<Parts> parts_;
    std::string folder_;
    std::string chatRoute_, fileRoute_;
};

}  // namespace bench
