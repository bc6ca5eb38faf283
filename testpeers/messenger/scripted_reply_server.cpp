#include "testpeers/messenger/scripted_reply_server.h"

namespace qmsg {

ScriptedReplyServer::~ScriptedReplyServer() { Stop(); }

void ScriptedReplyServer::SetScript(Script script) {
    const std::lock_guard hold(lock_);
    script_ = std::move(script);
}

bool ScriptedReplyServer::WasClosed(const std::string& tag) {
    const std::lock_guard hold(lock_);
    return closed_.count(tag) != 0;
}

void ScriptedReplyServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    if (packet.code != uint32_t(CRequestChatRoomPacket::kCode) && packet.code != uint32_t(CChannelJoinPacket::kCode))
        return;
    Script script;
    {
        const std::lock_guard hold(lock_);
        script = script_;
    }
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
