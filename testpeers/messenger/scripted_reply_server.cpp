/*
 * Answers chat-room and channel requests with what the current script makes of them, and keeps
 * counts and closed tags for tests to query from other threads. OnPacket counts first, then runs
 * the script. The tag it returns stays with the connection until OnClosed moves it to the closed
 * set.
 */
#include "testpeers/messenger/scripted_reply_server.h"

namespace qmsg {

// Stopped here, while the members that the handlers use still exist.
ScriptedReplyServer::~ScriptedReplyServer() { Stop(); }

void ScriptedReplyServer::SetScript(Script script) {
    const std::lock_guard hold(lock_);
    script_ = std::move(script);
}

bool ScriptedReplyServer::WasClosed(const std::string& tag) {
    const std::lock_guard hold(lock_);
    return closed_.count(tag) != 0;
}

int ScriptedReplyServer::ReceivedCount(uint32_t code) {
    const std::lock_guard hold(lock_);
    const auto found = received_.find(code);
    return found == received_.end() ? 0 : found->second;
}

void ScriptedReplyServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    Script script;
    {
        const std::lock_guard hold(lock_);
        ++received_[packet.code];
        // Copied so that it runs outside the lock; a script may then call ReceivedCount without
        // deadlock.
        script = script_;
    }
    if (packet.code != uint32_t(CRequestChatRoomPacket::kCode) && packet.code != uint32_t(CChannelJoinPacket::kCode))
        return;
    if (!script) return;
    Answer answer = script(packet);
    tags_[&client] = answer.tag;
    // The fault applies to the next send on this thread: the first packet alone goes out cut.
    if (answer.cutFirst && !answer.packets.empty()) SetFault({ServerFault::kTruncate, 0, 1});
    for (CSPacket* reply : answer.packets) Send(client, reply);
}

void ScriptedReplyServer::OnClosed(CPacketConnection& client) {
    const auto found = tags_.find(&client);
    if (found == tags_.end()) return;
    {
        const std::lock_guard hold(lock_);
        closed_.insert(found->second);
    }
    tags_.erase(found);
}

}  // namespace qmsg
