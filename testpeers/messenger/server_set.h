// Every messenger test server role of one run, started from a small configuration file (what
// `quor-servers` runs):
//
//   users <path of the user table file, relative to the configuration's folder>
//   data <folder the servers keep what users change in, relative as above>   (optional)
//   words <path of the filtered-word file offered to clients, relative as above>   (optional)
//   login <port>   session <port>   stat <port>   channel <port>   (one a line; 0 or left out: a free port)
//
// With a data folder, the first start copies the user table to "users.txt" there, and every start
// reads it from there: what users change is saved to it, so a restart keeps it.
//
// The session server starts first, so that the login replies and the guild information can name it.
//
// While running, control lines script what the login server sends of itself: "switch <host> <port>"
// orders every user online to another server and closes them; "close <login id, or * for every user
// online>" closes the user's connection with nothing sent ahead; "send ..." as scripted_send.h says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testpeers/messenger/channel_server.h"
#include "testpeers/messenger/flood_guard.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/presence_board.h"
#include "testpeers/messenger/scripted_send.h"
#include "testpeers/messenger/session_server.h"
#include "testpeers/messenger/stat_server.h"

namespace qmsg {

struct ServerConfig {
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    std::string folder;  // the configuration's own
    std::string usersPath;
    std::string dataFolder;
    std::string wordsPath;
    uint16_t loginPort = 0;
    uint16_t sessionPort = 0;
    uint16_t statPort = 0;
    uint16_t channelPort = 0;

    // `folder`: what a relative users path is taken from.
    static std::optional<ServerConfig> Parse(std::string_view text, const std::string& folder,
                                             std::string* error = nullptr);
    // The file's configuration; an error names the file.
    static std::optional<ServerConfig> Load(const std::string& path, std::string* error = nullptr);
};

class ServerSet {
public:
    ServerSet() = default;
    ~ServerSet() { Stop(); }
    ServerSet(const ServerSet&) = delete;
    ServerSet& operator=(const ServerSet&) = delete;

    // Where every role's log lines go as they are made (on the role's thread), for the next Start.
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // The flood limits of every role (flood_guard.h), for the next Start.
    void SetFloodLimits(FloodLimits limits) { flood_ = limits; }
    // Reads the user table and starts every role; false (with `error`) when any of it fails, with
    // nothing left running.
    bool Start(const ServerConfig& config, std::string* error = nullptr);
    // Stops every role, the last started first.
    void Stop();
    // Runs one control line; false (with `error`) when it is not understood or nothing runs.
    bool Control(std::string_view line, std::string* error = nullptr);
    // "<role> 127.0.0.1:<port>", one line per role, in the order they started.
    std::vector<std::string> ListenLines() const;

    uint16_t LoginPort() const { return login_ ? login_->Port() : 0; }
    uint16_t SessionPort() const { return session_ ? session_->Port() : 0; }
    uint16_t StatPort() const { return stat_ ? stat_->Port() : 0; }
    uint16_t ChannelPort() const { return channel_ ? channel_->Port() : 0; }
    LoginServer* Login() { return login_.get(); }
    SessionServer* Session() { return session_.get(); }
    StatServer* Stat() { return stat_.get(); }
    // The user table file of a data folder.
    static std::string DataTablePath(const std::string& dataFolder) { return dataFolder + "/users.txt"; }

private:
    std::string folder_;
    std::function<void(const std::string&)> log_;
    FloodLimits flood_;
    PresenceBoard presence_;
    std::optional<UserTable> sharedTable_;  // the stat and channel servers' copy: the login server changes its own
    std::unique_ptr<SessionServer> session_;
    std::unique_ptr<LoginServer> login_;
    std::unique_ptr<StatServer> stat_;
    std::unique_ptr<ChannelServer> channel_;
};

}  // namespace qmsg
