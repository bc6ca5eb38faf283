/*
 * Drives the client against peers that log what arrives on the wire and answer from scripts, so
 * the tests compare both the requests sent and the values handed back. The HTTP tests share a
 * fixture that holds one peer per test; cases that need a special time-out, port or credentials
 * call Open and Connect themselves. The FTP test adds a small subclass of the base client, which
 * leaves the request calls to its subclasses.
 */
#include "infra/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "platform/text.h"
#include "testpeers/ftp_peer.h"
#include "testpeers/http_peer.h"

namespace {

using namespace std::chrono_literals;
using qpeer::HttpPeer;
using qpeer::HttpReply;

class HttpClientTest : public ::testing::Test {
protected:
    // Open with no time-out and connect, the way the system's callers do.
    void Connect(CHTTPClient& client, const std::u16string& address) {
        // ASSERT macros in a helper return only from the helper, so after a failure the calling
        // test goes on.
        ASSERT_EQ(client.Open(0), 1);
        ASSERT_EQ(client.Connect(address, nullptr, nullptr, peer.Port(), 0), 1);
    }
    HttpPeer peer;
};

TEST_F(HttpClientTest, RequestLinesFromAddressPathAndOffset) {
    struct Case {
        std::u16string address;
        std::u16string path;
        uint64_t offset;
        std::string target;
        std::string range;  // "" when none is sent
    } cases[] = {
        {u"127.0.0.1/files/app", u"list.xml", UINT64_MAX, "/files/app/list.xml", ""},
        {u"127.0.0.1", u"list.xml", UINT64_MAX, "/list.xml", ""},
        {u"127.0.0.1/x", u"a.bin", 1000, "/x/a.bin", "bytes=1000-"},
        {u"127.0.0.1", u"a.bin", 0, "/a.bin", "bytes=0-"},
    };
    for (const auto& c : cases) {
        CHTTPClient client;
        Connect(client, c.address);
        ASSERT_EQ(client.OpenRequestFrom(c.path, c.offset, nullptr, 0), 1) << c.target;
    }
    CHTTPClient plain;
    Connect(plain, u"127.0.0.1/files/app");
    ASSERT_EQ(plain.OpenRequest(u"list.xml", -1, u"http://ref.example/", 0), 1);

    // Four table rows plus the plain request make five. The log is then compared by index, so
    // requests must stay in table order with the plain one last.
    ASSERT_TRUE(peer.WaitForRequests(std::size(cases) + 1, 5s));
    auto log = peer.Requests();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(log[i].method, "GET");
        EXPECT_EQ(log[i].target, cases[i].target);
        EXPECT_EQ(log[i].Header("Range"), cases[i].range) << cases[i].target;
        // The value alone was compared above, so presence is checked separately: offset UINT64_MAX
        // must send no Range at all, while offset 0 must send one.
        EXPECT_EQ(log[i].HasHeader("Range"), !cases[i].range.empty());
        EXPECT_EQ(log[i].Header("User-Agent"), "BrastelHttpClient");
        EXPECT_EQ(log[i].Header("Host"), peer.HostPort()) << "the range path keeps the port";
    }
    EXPECT_EQ(log.back().target, "/files/app/list.xml");
    EXPECT_EQ(log.back().Header("Referer"), "http://ref.example/");
}

TEST_F(HttpClientTest, PortMayComeWithTheHost) {
    CHTTPClient client;
    ASSERT_EQ(client.Open(0), 1);
    // Port 0 makes Connect take the port from the address; without that the client would try port
    // 80 and never reach the peer.
    ASSERT_EQ(client.Connect(plat::Widen(peer.HostPort() + "/cfg"), nullptr, nullptr, 0, 0), 1);
    ASSERT_EQ(client.OpenRequest(u"server.xml", -1, nullptr, 0), 1);
    ASSERT_TRUE(peer.WaitForRequests(1, 5s));
    EXPECT_EQ(peer.Requests()[0].target, "/cfg/server.xml");
}

TEST_F(HttpClientTest, StatusLengthLastModifiedAndRange) {
    const std::string body = qpeer::PatternBody(200000);
    peer.Script("/files/big.bin", {200, {{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}, body});
    // The script holds only the full 200 reply; the peer is expected to cut it for a Range, so
    // offset 150000 gives 206 with 200000 - 150000 = 50000 bytes.
    struct Case { uint64_t offset; int status; std::size_t from; } cases[] = {{UINT64_MAX, 200, 0}, {150000, 206, 150000}};
    for (const auto& c : cases) {
        CHTTPClient client;
        Connect(client, u"127.0.0.1/files");
        ASSERT_EQ(client.OpenRequestFrom(u"big.bin", c.offset, nullptr, 0), 1);
        EXPECT_EQ(client.GetStatusCode(), c.status);
        EXPECT_EQ(client.GetContentLength(), static_cast<int64_t>(body.size() - c.from));
        EXPECT_EQ(client.GetSize(), static_cast<int64_t>(body.size() - c.from));
        plat::SystemTime st;
        ASSERT_EQ(client.GetLastModified(&st), 1);
        // year, month, day, day of week (Sunday), hour, minute, second
        EXPECT_EQ(std::tuple(st.wYear, st.wMonth, st.wDay, st.wDayOfWeek, st.wHour, st.wMinute, st.wSecond),
                  std::tuple(1994, 11, 6, 0, 8, 49, 37));
        std::string got;
        // Both buffers are smaller than the body, so reading takes several calls: at least 4 for
        // 200000 bytes at 65536, at least 13 for 50000 at 4096.
        std::vector<char> buffer(c.offset == UINT64_MAX ? 65536 : 4096);
        int n;
        while ((n = client.Read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0) got.append(buffer.data(), n);
        // The loop stops on 0 and on -1 alike; this tells the end of the body from a failure.
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(got == body.substr(c.from));
    }

    peer.Script("/nodate", {404, {}, "missing"});
    CHTTPClient client;
    Connect(client, u"127.0.0.1");
    ASSERT_EQ(client.OpenRequest(u"nodate", -1, nullptr, 0), 1) << "a 404 is a reply, for the caller to judge";
    EXPECT_EQ(client.GetStatusCode(), 404);
    plat::SystemTime st;
    // A nonzero start value makes the zeroing visible.
    st.wYear = 7;
    EXPECT_EQ(client.GetLastModified(&st), 0);
    EXPECT_EQ(st.wYear, 0) << "zeroed when the reply has no time";
}

TEST_F(HttpClientTest, NothingIsReportedBeforeARequest) {
    CHTTPClient client;
    EXPECT_EQ(client.Connect(u"127.0.0.1/x", nullptr, nullptr, peer.Port(), 0), 0);
    // Read before OpenRequest, whose own failure replaces the text.
    EXPECT_EQ(client.GetErrorText(), u"Session not initialized!");
    EXPECT_EQ(client.OpenRequest(u"a", -1, nullptr, 0), 0);
    EXPECT_EQ(client.GetSize(), -1);
    EXPECT_EQ(client.GetContentLength(), -1);
    EXPECT_EQ(client.GetStatusCode(), 0);
    plat::SystemTime st;
    st.wYear = 7;
    EXPECT_EQ(client.GetLastModified(&st), 0);
    EXPECT_EQ(st.wYear, 7);
    char byte;
    EXPECT_EQ(client.Read(&byte, 1), -1);
    EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(HttpClientTest, FailedRequestLeavesNoRequestAndKeepsTheError) {
    uint16_t closedPort;
    {
        // The peer is destroyed at the end of this scope, leaving a port where a connection should
        // be refused.
        HttpPeer gone;
        closedPort = gone.Port();
    }
    CHTTPClient client;
    ASSERT_EQ(client.Open(0), 1);
    ASSERT_EQ(client.Connect(u"127.0.0.1", nullptr, nullptr, closedPort, 0), 1);
    EXPECT_EQ(client.OpenRequest(u"a", -1, nullptr, 0), 0);
    EXPECT_EQ(client.GetLastErrorCode(), plat::kHttpErrCannotConnect);
    EXPECT_EQ(client.GetErrorText(), plat::Widen(plat::HttpErrorText(plat::kHttpErrCannotConnect)));
    EXPECT_EQ(client.GetContentLength(), -1);
    EXPECT_EQ(client.GetStatusCode(), 0);
    client.CloseRequest();
    char byte;
    EXPECT_EQ(client.Read(&byte, 1), -1);
}

TEST_F(HttpClientTest, ReceiveTimeOutFailsTheRead) {
    peer.Script("/stall", {200, {}, qpeer::PatternBody(100), "text/plain", false, 0ms, 10});
    CHTTPClient client;
    // The fixture's Connect opens with time-out 0, so this test opens the session itself to get
    // 200 ms.
    ASSERT_EQ(client.Open(200), 1);
    ASSERT_EQ(client.Connect(u"127.0.0.1", nullptr, nullptr, peer.Port(), 0), 1);
    ASSERT_EQ(client.OpenRequest(u"stall", -1, nullptr, 0), 1);
    char buffer[64];
    // Ten bytes arrive and the rest is held back, so the first read succeeds short and the second
    // runs into the time-out.
    EXPECT_EQ(client.Read(buffer, sizeof buffer), 10);
    EXPECT_EQ(client.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(client.GetLastErrorCode(), plat::kHttpErrTimeout);
    // A failed Read records the code twice, as last error and as response error.
    EXPECT_EQ(client.GetLastResponseError(), plat::kHttpErrTimeout);
    EXPECT_FALSE(client.GetResponseText().empty());
    // Frees the stalled reply before the fixture takes the peer down.
    peer.ReleaseStalls();
}

// User name and password used to be dropped. An HTTP server gets them once it asks for them.
TEST_F(HttpClientTest, CredentialsGoToAnHttpServerThatAsksForThem) {
    peer.Script("/private.xml", {401, {{"WWW-Authenticate", "Basic realm=\"quor\""}}, "who are you"});
    CHTTPClient client;
    ASSERT_EQ(client.Open(0), 1);
    ASSERT_EQ(client.Connect(u"127.0.0.1", u"user", u"pass", peer.Port(), 0), 1);
    ASSERT_EQ(client.OpenRequest(u"private.xml", -1, nullptr, 0), 1);
    EXPECT_EQ(client.GetStatusCode(), 401);  // this peer never lets anyone in
    const auto log = peer.Requests();
    // One OpenRequest causes two requests: the first goes without credentials, and the 401
    // challenge makes the transfer repeat it with them. The status seen is that of the second.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].HasHeader("Authorization"));
    EXPECT_EQ(log[1].Header("Authorization"), "Basic dXNlcjpwYXNz");  // "user:pass"
}

// A client of the FTP service, as the base class serves one: its requests are downloads.
class FtpClient : public CInetClient {
public:
    // 21 is the FTP default port, used when neither Connect nor the host names one.
    FtpClient() : CInetClient(u"quor", 21, kInetServiceFtp) {}
    int OpenRequest(std::u16string_view path, int64_t, const char16_t*, int) override {
        plat::HttpRequest r;
        r.url = Origin() + plat::Narrow(basePath().empty() ? u"/" + std::u16string(path)
                                                           : u"/" + basePath() + u"/" + std::u16string(path));
        return StartRequest(std::move(r));
    }
    int OpenRequestFrom(std::u16string_view path, uint64_t, const char16_t* referrer, int noCache) override {
        return OpenRequest(path, -1, referrer, noCache);
    }
    int64_t GetContentLength() override { return GetSize(); }
};

// Stops at the end or at a failure without telling which; a failed read shows up as a short body
// in the caller's comparison.
std::string ReadAll(CInetClient& client) {
    std::string body;
    char piece[4096];
    for (int n; (n = client.Read(piece, sizeof piece)) > 0;) body.append(piece, static_cast<std::size_t>(n));
    return body;
}

TEST(FtpClientTest, DownloadsPassiveOrActiveAsTheFlagSaysAndLogsIn) {
    const std::string file = qpeer::PatternBody(100000);
    qpeer::FtpPeer ftp("gamer", "s3cret", {{"/patch/v2/data.bin", file}});
    // Passive first, then active; the transfer list below is compared in this order.
    for (int passive : {1, 0}) {
        FtpClient client;
        ASSERT_EQ(client.Open(0), 1);
        ASSERT_EQ(client.Connect(u"127.0.0.1/patch/v2", u"gamer", u"s3cret", ftp.Port(), passive), 1);
        ASSERT_EQ(client.OpenRequest(u"data.bin", -1, nullptr, 0), 1) << plat::Narrow(client.GetErrorText());
        EXPECT_EQ(ReadAll(client), file) << "passive " << passive;
    }
    EXPECT_EQ(ftp.Transfers(), (std::vector<std::string>{"passive", "active"}));
    const auto commands = ftp.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "USER gamer"), commands.end());
    // The peer logs the password masked, so this shows only that one was sent.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS ****"), commands.end());

    FtpClient wrong;
    ASSERT_EQ(wrong.Open(0), 1);
    ASSERT_EQ(wrong.Connect(u"127.0.0.1", u"gamer", u"guess", ftp.Port(), 1), 1);
    // Connect accepted the wrong password because login happens with the request.
    EXPECT_EQ(wrong.OpenRequest(u"patch/v2/data.bin", -1, nullptr, 0), 0);
    EXPECT_EQ(wrong.GetLastErrorCode(), plat::kHttpErrLoginFailure);
    FtpClient missing;
    ASSERT_EQ(missing.Open(0), 1);
    ASSERT_EQ(missing.Connect(u"127.0.0.1", u"gamer", u"s3cret", ftp.Port(), 1), 1);
    EXPECT_EQ(missing.OpenRequest(u"nothing.bin", -1, nullptr, 0), 0);
    // Still the two transfers of the loop: neither the refused login nor the missing file started
    // one.
    EXPECT_EQ(ftp.Transfers().size(), 2u);
}

}  // namespace
