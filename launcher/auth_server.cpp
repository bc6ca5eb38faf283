/*
 * Sends the launcher's login, empty and session messages and tells the owner window how the login
 * goes. Login and the empty message are built from a CMsge and pass through SendOrReport, which
 * turns a failure into one posted message and -1. The session request lays out its own bytes and
 * goes to Send directly. CClientSock keeps the address, so SetServer has to come before Start.
 */
#include "launcher/auth_server.h"

#include "launcher/startup.h"

namespace {

constexpr std::size_t kAddressChars = 63;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int CAuthServer::Connect(std::string_view host, uint16_t port, uint32_t) {
    SetAddress(host, port);
    // The base call gives 0 for success, which is turned round here into 1.
    return CConnection::Connect() == 0 ? 1 : 0;
}

int CAuthServer::SendOrReport(CMsge& message) {
    // A message that can't be built counts as a send result of 0 and never reaches Send.
    const int result = message.Build() ? Send(message) : 0;
    message.Reset();  // nothing of what went out stays in memory
    if (result == 0 || result == -1) {
        Post(kAuthSendFailedMessage, kAuthSendFailedText);
        return -1;
    }
    return result;
}

int CAuthServer::Login(const std::u16string& id, const std::u16string& password) {
    Post(kAuthLoginStatusMessage, kLoginStartedText);
    CMsge message;
    message.SetType(kAuthLoginType);
    message.AddValue(u"chUserID", id);
    message.AddValue(u"chUserPW", password);
    message.AddValue(u"nProVer", kAuthProtocolVersion);
    message.AddValue(u"nAuthType", kAuthType);
    message.AddValue(u"nUserNum", kAuthUserNumber);
    const int result = SendOrReport(message);
    if (result == -1) return -1;
    // Posted only after a successful send; on failure the owner has the message from SendOrReport
    // instead.
    Post(kAuthLoginStatusMessage, kLoginSentText);
    return result;
}

int CAuthServer::SendEmptyMessage() {
    CMsge message;
    message.SetType(kAuthEmptyType);
    return SendOrReport(message);
}

int CAuthServer::SendSessionRequest(const std::u16string& text, uint32_t value) {
    if (text.size() > kAuthSessionTextUnits) return 0;
    // Zeroed first, so a shorter text is padded and 32 units still end in a terminator: text at 8
    // to 71, zero at 72, value at 74 to 77.
    uint8_t data[kAuthSessionRequestBytes] = {};
    PutU32(data, kAuthSessionRequestType);
    PutU32(data + 4, kAuthSessionRequestBytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
        data[8 + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        data[9 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    PutU32(data + 74, value);
    CMsge message;
    message.SetType(kAuthSessionRequestType);
    if (!message.SetRawData(data, sizeof data)) return 0;
    return Send(message);
}

void CClientSock::SetServer(std::string_view host, uint16_t port) {
    address_.assign(host.substr(0, kAddressChars));
    port_ = port;
}

int CClientSock::Start(const std::u16string& text, uint32_t value) {
    server_.Start();
    if (server_.Connect(address_, port_) == 0) return 0;
    // Both 0 and negative results of the request become 0.
    return server_.SendSessionRequest(text, value) > 0 ? 1 : 0;
}

void CClientSock::OnClose() {
    // Cleared first, so code that runs during the message or the owner's ending already sees the
    // connection as lost.
    connected_ = false;
    messages_.Show({kApplicationName, kServerConnectFailedText, MessageIcon::None});
    // Calling an empty std::function would throw.
    if (endOwner_) endOwner_(IDCANCEL);
}
