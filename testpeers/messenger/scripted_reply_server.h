// A server of the test's own script for what talks to chat-room and channel servers: it answers the
// request of each connection (a room's 63 or a channel's 140) with the packets its script makes of
// that request, the first of them cut after its first dword when the script says so, and takes
// every later packet silently, counting what came. The script names each connection by a tag, so
// that a test can see which ones have closed.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/messenger_server.h"

namespace qmsg {

class ScriptedReplyServer final : public MessengerServer {
public:
    struct Answer {
        std::vector<CSPacket*> packets;  // new packets, each sent and released in order
        bool cutFirst = false;
        std::string tag;  // the connection's, for WasClosed
    };
    // Runs on the server's thread for each request.
    using Script = std::function<Answer(const CSPacket& request)>;

    ~ScriptedReplyServer() override;
    // Any thread: the script of the requests from now on.
    void SetScript(Script script);
    // Any thread: whether the connection whose request got `tag` has closed (by either side).
    bool WasClosed(const std::string& tag);
    // Any thread: the packets of `code` received so far, from every connection.
    int ReceivedCount(uint32_t code);

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override;
    void OnClosed(CPacketConnection& client) override;

private:
    std::mutex lock_;
    Script script_;                  // under lock_
    std::set<std::string> closed_;  // under lock_
    std::map<uint32_t, int> received_;  // under lock_
    std::map<CPacketConnection*, std::string> tags_;  // the server thread's
};

}  // namespace qmsg
