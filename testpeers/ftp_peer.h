// A small FTP server on 127.0.0.1 for tests: one control connection at a time, the user and password
// it is given, files served from memory, passive (EPSV refused, so PASV) and active (EPRT refused, so
// PORT) data connections, and a log of the commands received and of the data mode each transfer used.
//
// Commands: USER PASS PWD CWD TYPE SIZE MDTM PASV PORT RETR QUIT; anything else is answered 500.
// Every wait is bounded (kFtpPeerWaitMs), so a client that vanishes cannot hang the peer's stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qpeer {

inline constexpr int kFtpPeerWaitMs = 5000;

class FtpPeer {
public:
    // Binds a free port of 127.0.0.1 and serves `files` (full path, as "/dir/name") to `user`.
    FtpPeer(std::string user, std::string password, std::map<std::string, std::string> files);
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    uint16_t Port() const;
    std::vector<std::string> Commands() const;  // as received, PASS shown as "PASS ****"
    // "passive" or "active" for every RETR that sent its file.
    std::vector<std::string> Transfers() const;
    bool WaitForTransfers(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qpeer
