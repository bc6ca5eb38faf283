// The service's network: every notice of the connection manager for the service loop's event goes to
// the owner of its connection. The main connection is recognised by identity; every other connection
// by the routing key it carries:
//   negative                    guild presence (every guild connection carries 0x80000000)
//   0 to 999                    reachability checks
//   1000 to 0x6FFFFFFF          the session with that key, else the chat room with it
//   above 0x6FFFFFFF            the channel with that key
// A notice for a key that nobody owns is dropped.
#pragma once

#include "service/core/service_network.h"
#include "service/net/connection_manager.h"
#include "service/net/messenger_login.h"
#include "service/net/room/room_service.h"
#include "service/net/session/chat_log_writer.h"
#include "service/net/session/session_service.h"

class NetworkRouter : public ServiceNetwork {
public:
    enum class Owner { Guild, Check, SessionOrRoom, Channel };
    static constexpr uint32_t kFirstSessionKey = 1000;
    static constexpr uint32_t kLastSessionKey = 0x6FFFFFFF;

    NetworkRouter(CZTClient& service, CConnectionManager& manager, plat::Event& notices,
                  CZTSessionManager::Options localServer = {});
    ~NetworkRouter() override;

    uint32_t LoginPassport(const CZTLoginPassportFunc& call) override { return login_.LoginPassport(call); }
    uint32_t LoginBrastelPassport(const CZTLoginBrastelPassportFunc& call) override {
        return login_.LoginBrastelPassport(call);
    }
    uint32_t Logout() override { return login_.Logout(true); }
    uint32_t LogoutUnused() override { return login_.Logout(false); }
    void OnNetworkEvent() override;
    bool HasMainConnection() const override { return login_.HasMainConnection(); }
    void SendKeepAlive() override { login_.SendKeepAlive(); }
    void OnLoopStart() override { sessions_.StartLocalServer(); }
    void OnLoopEnd() override { sessions_.StopLocalServer(); }
    void ReapDeadObjects() override {
        login_.CheckLoginReplyDue();
        sessions_.objects().ReapDeadObjects();
    }
    void NotifyObjects() override { sessions_.objects().NotifyObjects(); }
    void CloseAllObjects() override {
        sessions_.objects().CloseAllObjects();
        rooms_.RemoveGuildMonitors(0);  // the guild connections end with the session
    }
    void RefreshSessionMemberInfo() override { sessions_.objects().RefreshSessionMemberInfo(); }
    void DeleteCheckConnections() override { login_.checks().DeleteAll(); }

    // Who a connection that is not the main one belongs to, by its key.
    static Owner OwnerOfKey(uint32_t key);
    MessengerLogin& login() { return login_; }
    SessionService& sessions() { return sessions_; }
    RoomService& rooms() { return rooms_; }

private:
    // The room side's guild presence as the sessions look a guild member up in it.
    class RoomGuildPresence final : public GuildPresence {
    public:
        explicit RoomGuildPresence(RoomService& rooms) : rooms_(rooms) {}
        void ForEachGuildOnline(const GuildVisit& visit) override {
            for (const auto& [key, info] : rooms_.guildInfo()) visit(uint32_t(std::get<0>(key)), info);
        }
        bool GuildOfIdentity(uint32_t gameCode, uint32_t virtualIDcode, uint64_t& guildKey) override {
            CZTGuildInfoEx guild;
            if (!rooms_.FindGuildOfVirtualUser(gameCode, virtualIDcode, guild)) return false;
            guildKey = guild.guildKey;
            return true;
        }

    private:
        RoomService& rooms_;
    };

    CConnectionManager& manager_;
    plat::Event& notices_;
    MessengerLogin login_;
    SessionService sessions_;
    RoomService rooms_;
    RoomGuildPresence guildPresence_{rooms_};
    ChatLogWriter chatLog_;
};
