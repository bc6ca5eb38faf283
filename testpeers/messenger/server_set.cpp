/*
 * Reads the configuration of a session, login, stat and channel server, runs the four as one set
 * and passes control lines to the login server. Start brings the session server up first, because
 * the login and stat servers are told its port. Login, stat and channel share one presence board,
 * while stat and channel also share a user table kept here. A failed Start undoes itself through
 * Stop, so the set is either fully up or down.
 */
#include "testpeers/messenger/server_set.h"

#include <charconv>

#include "platform/file_io.h"
#include "platform/net_socket.h"
#include "platform/text.h"
#include "testpeers/messenger/line_words.h"

namespace qmsg {

std::optional<ServerConfig> ServerConfig::Parse(std::string_view text, const std::string& folder, std::string* error) {
    ServerConfig config;
    config.folder = folder;
    // Blank and comment lines count too, so the number in an error matches the file. A key given
    // twice keeps the later value.
    int lineNumber = 0;
    // The bound includes the text's size, and a missing newline counts as one at the end. For
    // "users u.txt", 11 characters long, the line ends at 11 and the next start of 12 ends the
    // loop.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // Split at the first space only, so a path may itself contain spaces.
        const std::size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        uint16_t* port = key == "login" ? &config.loginPort
                         : key == "session" ? &config.sessionPort
                         : key == "stat" ? &config.statPort
                         : key == "channel" ? &config.channelPort
                                              : nullptr;
        // A key without a value is refused, whichever key it is.
        bool ok = !value.empty();
        std::string* path = key == "users" ? &config.usersPath
                            : key == "data" ? &config.dataFolder
                            : key == "words" ? &config.wordsPath
                                             : nullptr;
        if (ok && path) {
            *path = value.front() == '/' ? std::string(value) : folder + "/" + std::string(value);
        } else if (ok && port) {
            const auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), *port);
            // The number must fill the whole value and fit 16 bits: "5000x" stops early and
            // "70000" is out of range, so both are refused.
            ok = ec == std::errc() && stop == value.data() + value.size();
        } else {
            ok = false;
        }
        if (!ok) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": not understood";
            return std::nullopt;
        }
    }
    // Users is the one required key; the others keep their defaults when left out.
    if (config.usersPath.empty()) {
        if (error) *error = "no users file";
        return std::nullopt;
    }
    return config;
}

std::optional<ServerConfig> ServerConfig::Load(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    if (plat::ReadWholeFile(path, bytes, kMaxFileBytes) != plat::FileResult::Ok) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    const std::size_t slash = path.rfind('/');
    // "conf/servers.txt" gives "conf", and a bare "servers.txt" gives the current folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), folder, error);
}

bool ServerSet::Start(const ServerConfig& config, std::string* error) {
    Stop();
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        // Takes down the servers that had already started before the failure.
        Stop();
        return false;
    };
    std::string tableError;
    const std::string dataPath = config.dataFolder.empty() ? std::string() : DataTablePath(config.dataFolder);
    const bool kept = !dataPath.empty() && plat::FileExists(dataPath);
    // A table saved in the data folder wins over the users file, so later edits to that file have
    // no effect while the saved one exists.
    auto table = UserTable::Load(kept ? dataPath : config.usersPath, &tableError);
    if (!table) return fail("user table: " + tableError);
    // Saved on the first run, before any server starts, so a folder that cannot be written fails
    // here.
    if (!dataPath.empty() && !kept && !table->Save(dataPath)) return fail("user table: cannot write " + dataPath);
    // Must come before the table is moved into the login server below.
    sharedTable_ = *table;
    folder_ = config.folder.empty() ? "." : config.folder;
    session_ = std::make_unique<SessionServer>();
    session_->SetFloodLimits(flood_);
    if (!session_->Start(config.sessionPort)) return fail("session server: cannot listen");
    LoginOptions options;
    options.dataPath = dataPath;
    options.wordsPath = config.wordsPath;
    options.log = log_;
    login_ = std::make_unique<LoginServer>(std::move(*table), plat::LoopbackIpv4(), session_->Port(), &presence_,
                                           std::move(options));
    login_->SetFloodLimits(flood_);
    if (!login_->Start(config.loginPort)) return fail("login server: cannot listen");
    stat_ = std::make_unique<StatServer>(*sharedTable_, presence_, plat::LoopbackIpv4(), session_->Port());
    stat_->SetFloodLimits(flood_);
    if (!stat_->Start(config.statPort)) return fail("stat server: cannot listen");
    channel_ = std::make_unique<ChannelServer>(*sharedTable_, presence_);
    channel_->SetFloodLimits(flood_);
    if (!channel_->Start(config.channelPort)) return fail("channel server: cannot listen");
    return true;
}

// Reverse order of Start. The table goes last, because the stat and channel servers were built on
// it and guild sends point to it. A second call finds nothing to reset.
void ServerSet::Stop() {
    channel_.reset();
    stat_.reset();
    login_.reset();
    session_.reset();
    sharedTable_.reset();
}

bool ServerSet::Control(std::string_view line, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    // A failed Start clears this pointer as well, so once it is set after Start, the session
    // server and the table used below exist too.
    if (!login_) return fail("not running");
    const auto words = LineWords(line);
    if (words.size() == 3 && words[0] == "switch") {
        uint16_t port = 0;
        if (!WordNumber(words[2], port)) return fail("not understood");
        login_->OrderSwitch(plat::Widen(words[1]), port);
        return true;
    }
    if (words.size() == 2 && words[0] == "close") {
        // An empty id stands for every user online.
        login_->CloseUser(words[1] == "*" ? std::string() : std::string(words[1]));
        return true;
    }
    if (words.empty() || words[0] != "send") return fail("not understood");
    const ScriptContext context{folder_, &*sharedTable_, &presence_, plat::LoopbackIpv4(), session_->Port()};
    // Passes on what follows the first word: "send alice collect 1" becomes " alice collect 1".
    // The parser fills in the error itself, so the refusal below just returns.
    auto send = ParseScriptedSend(line.substr(std::size_t(words[0].data() + words[0].size() - line.data())), context, error);
    if (!send) return false;
    login_->SendScripted(std::move(send->loginId), std::move(send->make));
    return true;
}

std::vector<std::string> ServerSet::ListenLines() const {
    std::vector<std::string> lines;
    auto add = [&](const char* role, uint16_t port) {
        // A port of 0 gets no line.
        if (port) lines.push_back(std::string(role) + " 127.0.0.1:" + std::to_string(port));
    };
    add("session", SessionPort());
    add("login", LoginPort());
    add("stat", StatPort());
    add("channel", ChannelPort());
    return lines;
}

}  // namespace qmsg
