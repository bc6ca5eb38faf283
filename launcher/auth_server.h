// CAuthServer: the auth-message client the launcher's dialogs carry (no path of the launcher
// connects it): connect, log in with a user id and password, send an empty message or a session
// request. CClientSock is the small driver that would start it for a dialog.
//
// The login sends the password as the protocol's peer expects it: as text in the message.
#pragma once

#include <functional>
#include <string>

#include "launcher/auth_connection.h"
#include "launcher/services.h"

inline constexpr uint32_t kAuthLoginType = 0x4103;
inline constexpr uint32_t kAuthEmptyType = 0x410A;
inline constexpr uint32_t kAuthSessionRequestType = 0x10000;
inline constexpr uint32_t kAuthSessionRequestBytes = 78;
inline constexpr std::size_t kAuthSessionTextUnits = 32;  // and a terminator, before the value at 74
inline constexpr int32_t kAuthProtocolVersion = 1028;
inline constexpr int32_t kAuthType = 1;
inline constexpr int32_t kAuthUserNumber = 2735;

inline constexpr char kLoginStartedText[] = "로그인 과정을 시작합니다";
inline constexpr char kLoginSentText[] = "로그인 과정을 마칩니다";
inline constexpr char kAuthSendFailedText[] = "AUTH_ERR_SEND통신 장애가 발생하였습니다";
inline constexpr char kServerConnectFailedText[] = "Fail to connect server";

class CAuthServer : public CAsyncConnection {
public:
    // 1 connected, 0 not.
    int Connect(std::string_view host, uint16_t port, uint32_t unused = 0);
    // The send's result, or -1 (and 0xA104 to the owner) when it failed.
    int Login(const std::u16string& id, const std::u16string& password);
    int SendEmptyMessage();
    // `text` of at most 32 units and a value; 0 for a longer text, else as Login.
    int SendSessionRequest(const std::u16string& text, uint32_t value);

private:
    int SendOrReport(CMsge& message);
};

class CClientSock {
public:
    // `endOwner` ends the owner dialog with a result when the connection is lost.
    CClientSock(MessagePresenter& messages, std::function<void(int)> endOwner)
        : messages_(messages), endOwner_(std::move(endOwner)) {}

    // The host is kept as at most 63 characters.
    void SetServer(std::string_view host, uint16_t port);
    // Starts the client, connects and sends the session request; 1 when that went out.
    int Start(const std::u16string& text, uint32_t value);
    void OnConnect(int error) { connected_ = error == 0; }
    // The server went away: says so and ends the owner dialog with IDCANCEL.
    void OnClose();
    bool connected() const { return connected_; }
    CAuthServer& server() { return server_; }

private:
    MessagePresenter& messages_;
    std::function<void(int)> endOwner_;
    CAuthServer server_;
    std::string address_;
    uint16_t port_ = 0;
    bool connected_ = false;
};
