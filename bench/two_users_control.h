// The words a benchmark shares with the two user hosts it starts (one shared mapping named after the
// benchmark's process): what each host is asked to do, and what it tells back. User 0 (alice) sends,
// user 1 (bob) receives; each host runs the real libQuorlink.so with a Quorhost of its own.
//
// A command is written (kind, count, path) and then published by bumping commandSerial; the host
// bumps doneSerial to the same value when it has carried it out. Counters only grow, and every
// change a waiter may sleep on is followed by a futex wake of its word.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace bench {

enum class UserCommand : uint32_t {
    kNone,
    kAwaitFriend,  // list friends until the other user is online
    kOpenChat,     // the sender: a chat session with the friend, established
    kSay,          // the sender: `count` chat messages, back to back
    kSendFile,     // the sender: offer the file at `path`
    kQuit,         // log out and end
};

inline constexpr std::size_t kControlPathBytes = 200;  // a call's path holds 260 units

struct UserWords {
    // Written by the benchmark before the host starts.
    char root[kControlPathBytes];  // QUOR_ROOT of the user
    char objectNamespace[64];
    char passport[64];
    uint32_t loginPort = 0;
    // Commands, from the benchmark.
    std::atomic<uint32_t> command{0};
    std::atomic<uint32_t> count{0};
    char path[kControlPathBytes];
    std::atomic<uint32_t> commandSerial{0};
    // What the host tells.
    std::atomic<uint32_t> doneSerial{0};
    std::atomic<uint32_t> failed{0};       // non-zero once the host could not go on (its stderr says why)
    std::atomic<uint32_t> online{0};
    std::atomic<uint32_t> friendPort{0};   // the friend's local session port, as the friend list says
    std::atomic<uint32_t> chatKey{0};      // the chat session, once established
    std::atomic<uint32_t> fileKey{0};      // the file session, once established
    std::atomic<int64_t> sentNs{0};        // steady clock just before the last send call
    std::atomic<uint32_t> received{0};     // chat messages handed to the window
    std::atomic<uint32_t> outOfOrder{0};   // of them, ones that were not the next one sent
    std::atomic<int64_t> receivedNs{0};    // when the last of them reached the window
    std::atomic<uint32_t> filesEnded{0};   // files received whole or ended in another state
    std::atomic<uint32_t> filesFailed{0};  // of them, those that ended in another state
    std::atomic<int64_t> fileDoneNs{0};    // when the last file received whole was told complete
};

struct TwoUsersControl {
    UserWords users[2];
    char inbox[kControlPathBytes];  // the receiver's download folder
};

inline std::string TwoUsersControlName(long benchmarkPid) { return "/quor-bench-users." + std::to_string(benchmarkPid); }

// The chat text of message number `n` (from 1), so the receiver can tell a lost or reordered one.
inline std::string ChatText(uint32_t n) { return "bench message " + std::to_string(n); }

}  // namespace bench
