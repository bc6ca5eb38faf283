// A scriptable loopback auth server on 127.0.0.1 (port 0: one the system picks) speaking the auth
// packet family with the client's own classes. Each connection gets a thread of its own; it reads
// requests and answers each by the script of its code: the next one-shot script queued for the code,
// else the code's standing script, else a plain success. Sign-ins without a forced result are judged
// against the users (a wrong or unknown ID or password gives 20012); a hashed password must be the
// signed token of the user's password and the hash key this server handed out.
//
// Users file: one "id password" pair a line; blank lines and lines starting with "#" are skipped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CPacketSocket;
class CUPacket;

namespace qpeer {

enum class AuthAction {
    kAnswer,     // the reply of the request's code
    kStall,      // no answer; the connection stays open until the client leaves
    kClose,      // closes the connection without an answer
    kWrongCode,  // answers with a packet of another code
    kMalformed,  // answers under the right code with a body cut short
    kHold,       // waits for ReleaseHeld, then answers
};

struct AuthScript {
    AuthAction action = AuthAction::kAnswer;
    std::optional<uint32_t> result;  // forced result code (sign-in: else by the users)
    uint32_t keepAliveInterval = 30;
    uint32_t flags = 0;               // sign-in reply flags
    std::u16string message;           // sign-in reply message
    uint32_t finalNumber = 0;
    std::u16string hashKey = u"key:1:7:salt";  // the password-hash key text
    std::u16string passport;          // forced passport of the reply (else one the server makes)
};

// What the client sent, the fields the tests look at (empty or 0 where the code has none).
struct AuthRequest {
    uint32_t code = 0;
    uint32_t version = 0;
    uint32_t flag = 0;
    uint32_t gameCode = 0;
    uint32_t cryptorVersion = 0;  // of a sign-in
    std::u16string id, password, passport, answer, machineId;
};

class AuthServer {
public:
    AuthServer();
    ~AuthServer();
    AuthServer(const AuthServer&) = delete;
    AuthServer& operator=(const AuthServer&) = delete;

    // Listens on 127.0.0.1 (a free port); false when it cannot, with the OS's error code in StartError().
    bool Start();
    int StartError() const { return startError_; }
    void Stop();  // closes everything and joins every thread; held answers are given up
    uint16_t Port() const { return port_; }

    void AddUser(std::u16string id, std::u16string password);
    // The users of a file, "<id> <password>" a line ("#" starts a comment line); false (with `why`,
    // and no user added) when the file cannot be read or a line is not an id and a password.
    bool LoadUsers(const std::string& path, std::string* why = nullptr);

    // Scripts by request code.
    void SetScript(uint32_t requestCode, AuthScript script);
    void PushScript(uint32_t requestCode, AuthScript script);
    // Passports the server makes: "QS12:<prefix>:<server index>:<OID>:t".
    void SetPassportShape(std::u16string prefix, uint8_t serverIndex);
    // Lets every held answer go.
    void ReleaseHeld();

    int Connections() const { return connections_.load(); }
    std::vector<AuthRequest> Requests() const;
    size_t HeldCount() const;
    // Waits (bounded) until at least `n` requests came; false at the time-out.
    bool WaitForRequests(size_t n, int timeoutMs) const;
    bool WaitForHeld(size_t n, int timeoutMs) const;

private:
    void AcceptLoop();
    void Serve(std::unique_ptr<CPacketSocket> socket);
    // Answers one request; false when the connection is to end.
    bool Answer(CPacketSocket& socket, CUPacket& request);
    AuthScript TakeScript(uint32_t code);
    uint32_t JudgeSignIn(const AuthRequest& request);
    std::u16string MakePassport(const std::u16string& id);

    std::unique_ptr<CPacketSocket> listener_;
    std::thread acceptThread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    uint16_t port_ = 0;
    int startError_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;  // finished ones are joined as new connections come
    std::map<std::u16string, std::u16string> users_;
    std::map<uint32_t, AuthScript> standing_;
    std::map<uint32_t, std::deque<AuthScript>> queued_;
    std::vector<AuthRequest> requests_;
    std::u16string passportPrefix_ = u"ab";
    uint8_t passportServerIndex_ = 0;
    std::u16string lastHashKey_;
    size_t held_ = 0;
    uint64_t releaseCount_ = 0;
};

}  // namespace qpeer
