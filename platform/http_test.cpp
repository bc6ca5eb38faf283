/*
 * Drives the HTTP layer end to end against scripted peers that run inside the test process,
 * checking both what the client hands back and what the peer saw on the wire. A typical test
 * scripts a reply for a path, opens a transfer or fetches the whole exchange, then compares
 * status, body or error code, and often reads the peer's request log. The cookie store and the
 * trusted certificates belong to the process, not to a transfer, so tests that touch them must put
 * them back. Where a test stalls or trickles a reply, it waits on the peer's own counters or
 * bounds the elapsed time.
 */
#include "platform/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>

#include "platform/testing/helper_process.h"
#include "platform/testing/temp_root.h"
#include "testpeers/http_peer.h"
#include "testpeers/test_certificate.h"

namespace {

using namespace std::chrono_literals;
using plat::HttpError;
using plat::HttpRequest;
using plat::HttpTransfer;
using qpeer::HttpPeer;
using qpeer::HttpReply;

// The other fields keep their defaults, so such a request is an HTTP/1.1 GET that follows
// redirects, sends stored cookies and waits up to 30 s for a silent peer.
HttpRequest Get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

// Stops at 0 and at -1 alike, so a transfer that fails midway just yields a shorter string;
// callers have to compare the result with the full body. The string `out` is scratch space,
// overwritten by each Read, and only the first n bytes of it count.
std::string ReadAll(HttpTransfer& t, std::size_t piece) {
    std::string out(piece, '\0'), all;
    for (int64_t n; (n = t.Read(out.data(), piece)) > 0;) all.append(out.data(), static_cast<std::size_t>(n));
    return all;
}

// Cookies outlive a test because their store is process-wide, so they are cleared on both sides of
// each one. The peer is a fresh member per test, which lets tests index its request log from 0.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { plat::ClearUrlCookies(); }
    void TearDown() override { plat::ClearUrlCookies(); }
    HttpPeer peer;
};

TEST_F(HttpTest, SendsRequestLineAgentHeadersAndBody) {
    HttpRequest get = Get(peer.Url("/files/app/list.xml?x=1&&y=2"));
    get.userAgent = "BrastelHttpClient";
    get.headers = {{"Range", "bytes=1000-"}};
    HttpError error;
    // The returned transfer is dropped at once with its body unread, since this test is about what
    // was sent.
    ASSERT_TRUE(HttpTransfer::Open(get, error)) << error.text;

    HttpRequest post = Get(peer.Url("/upload"));
    post.method = "POST";
    post.http10 = true;
    // The explicit length matters: built from the literal alone, the string would end at the NUL
    // and hold just "a". The body must travel by its size, not as a C string.
    post.body = std::string("a\0b", 3);
    post.headers = {{"Content-Type", "application/octet-stream"}};
    ASSERT_TRUE(HttpTransfer::Open(post, error)) << error.text;

    // Copied from `post`, so it stays a POST over HTTP/1.0, and only the headers and body are
    // replaced.
    HttpRequest form = post;
    // The boundary has two leading dashes of its own and each delimiter line adds two more, so
    // delimiters in the body start with four. The last one also ends in "--", which closes the
    // form.
    const std::string boundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";
    form.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    form.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n" +
                "Content-Type: application/octet-stream\r\n\r\nxyz\r\n--" + boundary + "--\r\n";
    ASSERT_TRUE(HttpTransfer::Open(form, error)) << error.text;

    // The log is copied once, after all three requests are in. They were sent one after another,
    // so indexes 0, 1 and 2 are the GET, the POST and the form.
    ASSERT_TRUE(peer.WaitForRequests(3, 5s));
    auto log = peer.Requests();
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/files/app/list.xml?x=1&&y=2");
    EXPECT_EQ(log[0].version, "HTTP/1.1");
    EXPECT_EQ(log[0].Header("User-Agent"), "BrastelHttpClient");
    EXPECT_EQ(log[0].Header("Range"), "bytes=1000-");
    EXPECT_FALSE(log[0].HasHeader("Cookie"));
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].version, "HTTP/1.0");
    EXPECT_EQ(log[1].body, std::string("a\0b", 3));
    EXPECT_EQ(log[1].Header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(log[1].HasHeader("User-Agent"));
    ASSERT_EQ(log[2].parts.size(), 1u);
    EXPECT_EQ(log[2].parts[0].name, "f");
    EXPECT_EQ(log[2].parts[0].filename, "a.txt");
    EXPECT_EQ(log[2].parts[0].content, "xyz");
}

TEST_F(HttpTest, RefusesHeadersThatCouldInjectLinesAndSendsNothing) {
    // In order: CR LF, a lone LF, a lone CR and a NUL in the value, then a line break, a blank and
    // nothing at all in the name. The NUL entry needs its length spelled out or it would shrink to
    // a harmless "a".
    const plat::HttpHeader bad[] = {
        {"Cookie", "BQS=x\r\nX-Evil: 1"}, {"Cookie", "BQS=x\nX-Evil: 1"}, {"Cookie", "a\rb"},
        {"Cookie", std::string("a\0b", 3)}, {"X-Evil: 1\r\nCookie", "v"}, {"Bad Name", "v"}, {"", "v"},
    };
    for (const auto& header : bad) {
        HttpRequest r = Get(peer.Url("/x"));
        r.headers = {header};
        HttpError error;
        EXPECT_FALSE(HttpTransfer::Open(r, error)) << header.name;
        EXPECT_EQ(error.code, plat::kHttpErrInvalidParameter);
        EXPECT_FALSE(error.text.empty());
    }
    // Checked after the whole loop: one request from any of the seven headers would show up here.
    EXPECT_TRUE(peer.Requests().empty());
}

TEST(HttpHeaderBlock, SplitsLinesAndRefusesMalformedOnes) {
    // Starting with one entry shows that parsing appends: three parsed lines make four, and the
    // new ones begin at index 1.
    std::vector<plat::HttpHeader> out = {{"Keep", "1"}};
    // One block mixes CR LF and bare LF endings, an empty line, a value directly after the colon
    // and a padded value, whose outer blanks are trimmed.
    ASSERT_TRUE(plat::ParseHeaderBlock("Cookie: BQS=abc\r\n\r\nRange:bytes=5-\nX:  padded  \r\n", out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].name, "Cookie");
    EXPECT_EQ(out[1].value, "BQS=abc");
    EXPECT_EQ(out[2].name, "Range");
    EXPECT_EQ(out[2].value, "bytes=5-");
    EXPECT_EQ(out[3].value, "padded");
    // No colon, a CR that is not part of a line end, an empty name and a blank inside a name. The
    // list must keep its size after each refusal.
    for (const char* bad : {"no colon here\r\n", "A: b\rC: d\r\n", ": empty name\r\n", "A b: c\r\n"}) {
        auto before = out;
        EXPECT_FALSE(plat::ParseHeaderBlock(bad, out)) << bad;
        EXPECT_EQ(out.size(), before.size());
    }
}

TEST_F(HttpTest, ReportsStatusLengthAndLastModified) {
    peer.Script("/ok", {200, {{"Last-Modified", "Fri, 09 Mar 2012 14:03:07 GMT"}}, "hello"});
    peer.Script("/missing", {404, {}, "<html>gone</html>"});
    peer.Script("/badtime", {200, {{"Last-Modified", "yesterday-ish"}}, ""});
    // A chunked reply carries no Content-Length, hence the -1 below, as opposed to the 0 of
    // "/badtime", whose empty body has a known length.
    peer.Script("/chunked", {200, {}, "abc", "text/plain", true});
    struct Case { const char* path; int status; int64_t length; bool hasTime; std::string body; } cases[] = {
        {"/ok", 200, 5, true, "hello"},
        {"/missing", 404, 17, false, "<html>gone</html>"},
        {"/badtime", 200, 0, false, ""},
        {"/chunked", 200, -1, false, "abc"},
    };
    for (const auto& c : cases) {
        HttpError error;
        auto t = HttpTransfer::Open(Get(peer.Url(c.path)), error);
        ASSERT_TRUE(t) << c.path << ": " << error.text;
        EXPECT_EQ(t->Status(), c.status) << c.path;
        EXPECT_EQ(t->ContentLength(), c.length) << c.path;
        plat::SystemTime st;
        EXPECT_EQ(t->LastModified(st), c.hasTime) << c.path;
        if (c.hasTime) {  // year, month, day, day of week (Friday), hour, minute, second
            EXPECT_EQ(std::tuple(st.wYear, st.wMonth, st.wDay, st.wDayOfWeek, st.wHour, st.wMinute, st.wSecond),
                      std::tuple(2012, 3, 9, 5, 14, 3, 7));
        }
        EXPECT_EQ(ReadAll(*t, 7), c.body) << c.path;
        // Reading past the end must go on giving 0; a -1 here would make a finished transfer look
        // failed.
        char byte;
        EXPECT_EQ(t->Read(&byte, 1), 0) << "the end stays the end";
    }
}

TEST_F(HttpTest, LargeBodyIsReadByteExactInSmallAndLargePieces) {
    // Larger than the read-ahead buffer, so the transfer must pause and resume.
    const std::string body = qpeer::PatternBody(3 * plat::kHttpBufferedBytes + 12345);
    // The body is 3 * 262144 + 12345 = 798777 bytes. The first two piece sizes need many reads,
    // while 1000003 is more than the whole body, so Read must also cope with a buffer it cannot
    // fill.
    peer.Script("/big", {200, {}, body});
    for (std::size_t piece : {std::size_t{4096}, std::size_t{65536}, std::size_t{1000003}}) {
        HttpError error;
        auto t = HttpTransfer::Open(Get(peer.Url("/big")), error);
        ASSERT_TRUE(t) << error.text;
        EXPECT_EQ(t->ContentLength(), static_cast<int64_t>(body.size()));
        std::string got = ReadAll(*t, piece);
        ASSERT_EQ(got.size(), body.size()) << piece;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two bodies of some 800 KB.
        EXPECT_TRUE(got == body) << piece;
    }
}

TEST_F(HttpTest, RangeRequestGetsPartialContentFromTheOffset) {
    const std::string body = qpeer::PatternBody(5000);
    peer.Script("/a.bin", {200, {}, body});
    HttpRequest r = Get(peer.Url("/a.bin"));
    ASSERT_TRUE(plat::ParseHeaderBlock("Range:bytes=1000-", r.headers));
    HttpError error;
    auto t = HttpTransfer::Open(r, error);
    ASSERT_TRUE(t) << error.text;
    EXPECT_EQ(t->Status(), 206);
    // The length is that of the part, not of the file: bytes 1000 to 4999 are 4000 bytes. The
    // lower-case name in the next check relies on header lookup ignoring case.
    EXPECT_EQ(t->ContentLength(), 4000);
    EXPECT_EQ(t->Header("content-range").value_or(""), "bytes 1000-4999/5000");
    EXPECT_TRUE(ReadAll(*t, 4096) == body.substr(1000));
}

TEST_F(HttpTest, SilentPeerTimesOutBeforeHeadersAndMidBody) {
    // The reply is held back for 10 s against a time-out of 200 ms, so the failure comes out of
    // Open and no transfer exists.
    peer.Script("/slow", {200, {}, "late", "text/plain", false, 10s});
    HttpRequest r = Get(peer.Url("/slow"));
    r.timeoutMs = 200;
    HttpError error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpTransfer::Open(r, error));
    EXPECT_EQ(error.code, plat::kHttpErrTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // The peer stops after 300 of 1000 bytes. The headers are already through, so Open succeeds
    // and the time-out surfaces in Read instead.
    peer.Script("/stall", {200, {}, qpeer::PatternBody(1000), "text/plain", false, 0ms, 300});
    r.url = peer.Url("/stall");
    auto t = HttpTransfer::Open(r, error);
    ASSERT_TRUE(t) << error.text;
    std::string got;
    char buf[100];
    // Declared outside the loop so that the final value survives it: -1 tells a failure from the 0
    // of a normal end. The 300 bytes that arrived before the silence must still be delivered.
    int64_t n;
    while ((n = t->Read(buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(got, qpeer::PatternBody(1000).substr(0, 300));
    EXPECT_EQ(t->Error().code, plat::kHttpErrTimeout);
    EXPECT_EQ(t->Read(buf, sizeof buf), -1);
    peer.ReleaseStalls();
}

TEST_F(HttpTest, TimeBetweenReadsIsNotCountedAsSilence) {
    peer.Script("/stall", {200, {}, "0123456789", "text/plain", false, 0ms, 4});
    HttpRequest r = Get(peer.Url("/stall"));
    r.timeoutMs = 5000;
    HttpError error;
    auto t = HttpTransfer::Open(r, error);
    ASSERT_TRUE(t) << error.text;
    // Waiting for the stall makes sure the release comes after the peer has begun to hold back its
    // last six bytes.
    ASSERT_TRUE(peer.WaitForStalled(1, 5s));
    peer.ReleaseStalls();
    EXPECT_EQ(ReadAll(*t, 3), "0123456789");
}

TEST_F(HttpTest, StopTokenCancelsAStalledTransferBeforeAndAfterTheHeaders) {
    peer.Script("/slow", {200, {}, "late", "text/plain", false, 30s});
    peer.Script("/stall", {200, {}, "0123456789", "text/plain", false, 0ms, 4});
    // "/slow" blocks the worker inside Open, before any header, and "/stall" blocks it inside Read
    // after four bytes. Both ways of waiting have to notice the stop.
    for (const char* path : {"/slow", "/stall"}) {
        plat::Thread worker;
        // Written by the worker and read here after the join. It takes the code from `error` when
        // Open fails and from the transfer when a Read does.
        std::atomic<uint32_t> code{0};
        ASSERT_TRUE(worker.Start([&](const plat::StopToken& stop) {
            HttpRequest r = Get(peer.Url(path));
            r.stop = &stop;
            HttpError error;
            auto t = HttpTransfer::Open(r, error);
            if (!t) {
                code = error.code;
                return;
            }
            char buf[16];
            while (t->Read(buf, sizeof buf) > 0) {
            }
            code = t->Error().code;
        }));
        // Both passes share one peer and its log keeps growing, so the second pass waits for two
        // requests. The stop must not be asked for until the request is under way, or it would not
        // test a stalled transfer.
        ASSERT_TRUE(peer.WaitForRequests(std::string(path) == "/slow" ? 1 : 2, 5s));
        if (std::string(path) == "/stall") { ASSERT_TRUE(peer.WaitForStalled(1, 5s)); }
        worker.RequestStop();
        // Two seconds is far below the default 30 s time-out, so a join in time can only come from
        // the stop.
        EXPECT_TRUE(worker.Join(2000)) << path;
        EXPECT_EQ(code.load(), plat::kHttpErrOperationCancelled) << path;
    }
    peer.ReleaseStalls();
}

TEST_F(HttpTest, UnreachablePeerAndBadUrlsFail) {
    // The inner peer is destroyed at the end of its block, which leaves a URL whose port had a
    // listener a moment ago and now has none.
    std::string closedUrl;
    {
        HttpPeer gone;
        closedUrl = gone.Url("/x");
    }
    // Apart from the first, these fail on the URL itself: ftp without the `ftp` flag, no scheme, a
    // port above 65535 and a blank in the path.
    struct Case { std::string url; uint32_t code; } cases[] = {
        {closedUrl, plat::kHttpErrCannotConnect},
        {"ftp://127.0.0.1/x", plat::kHttpErrInvalidUrl},
        {"127.0.0.1/x", plat::kHttpErrInvalidUrl},
        {"http://127.0.0.1:99999/x", plat::kHttpErrInvalidUrl},
        {"http://127.0.0.1/a b", plat::kHttpErrInvalidUrl},
    };
    for (const auto& c : cases) {
        HttpError error;
        EXPECT_FALSE(HttpTransfer::Open(Get(c.url), error)) << c.url;
        EXPECT_EQ(error.code, c.code) << c.url;
        EXPECT_EQ(error.text, plat::HttpErrorText(c.code));
    }
}

TEST_F(HttpTest, FollowsRedirectsUnlessToldNotTo) {
    peer.Script("/old", {302, {{"Location", "/new"}}, "moved"});
    peer.Script("/new", {200, {{"X-Where", "new"}}, "here"});
    plat::HttpResponse followed = plat::HttpFetch(Get(peer.Url("/old")));
    EXPECT_TRUE(followed.completed);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "here");

    HttpRequest r = Get(peer.Url("/old"));
    // With redirects off, the 302 counts as the final reply, and its own body is delivered.
    r.followRedirects = false;
    plat::HttpResponse kept = plat::HttpFetch(r);
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(kept.body, "moved");

    // This path redirects to itself, so no final reply ever comes and only the limit on redirects
    // ends the fetch.
    peer.Script("/loop", {302, {{"Location", "/loop"}}, ""});
    plat::HttpResponse loop = plat::HttpFetch(Get(peer.Url("/loop")));
    EXPECT_FALSE(loop.completed);
    EXPECT_EQ(loop.error.code, plat::kHttpErrRedirectFailed);
}

TEST_F(HttpTest, FetchRefusesBodiesOverItsLimit) {
    peer.Script("/big", {200, {}, qpeer::PatternBody(5000)});
    // One byte under the body's size fails and leaves no partial body behind; a limit of exactly
    // 5000 passes, so the limit is inclusive.
    plat::HttpResponse capped = plat::HttpFetch(Get(peer.Url("/big")), 4999);
    EXPECT_FALSE(capped.completed);
    EXPECT_EQ(capped.error.code, plat::kHttpErrTooLarge);
    EXPECT_TRUE(capped.body.empty());
    plat::HttpResponse whole = plat::HttpFetch(Get(peer.Url("/big")), 5000);
    EXPECT_TRUE(whole.completed);
    EXPECT_EQ(whole.body.size(), 5000u);
}

TEST_F(HttpTest, CookiesBelongToHostAndFolder) {
    const std::string base = "http://" + peer.HostPort();
    ASSERT_TRUE(plat::SetUrlCookie(base + "/report/send.asp?ct=1", "md", "m1"));
    ASSERT_TRUE(plat::SetUrlCookie(base + "/report/send.asp", "sn", "7"));
    ASSERT_TRUE(plat::SetUrlCookie(base + "/report/other.asp", "md", "m2"));  // same folder: replaces
    ASSERT_TRUE(plat::SetUrlCookie(base + "/", "_MID", "root"));
    ASSERT_TRUE(plat::SetUrlCookie("http://localhost/report/x", "elsewhere", "1"));
    struct Case { std::string url; std::string header; } cases[] = {
        {base + "/report/send.asp?x=1", "md=m2; sn=7; _MID=root"},
        {base + "/report/sub/deeper", "md=m2; sn=7; _MID=root"},
        {base + "/reports/send.asp", "_MID=root"},
        {base + "/", "_MID=root"},
        {"http://LOCALHOST/report/y", "elsewhere=1"},
        {"http://127.0.0.2/report/y", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::UrlCookieHeader(c.url), c.header) << c.url;

    // A ";" would start another cookie in the joined header, an "=" in the name would shift where
    // the value begins, and CR LF would end the header line.
    for (auto [name, value] : {std::pair{"a;b", "1"}, {"", "1"}, {"a=b", "1"}, {"a", "1\r\nX: y"}, {"a", "1;b=2"}})
        EXPECT_FALSE(plat::SetUrlCookie(base + "/", name, value)) << name << "=" << value;
    EXPECT_FALSE(plat::SetUrlCookie("not a url", "a", "1"));
}

// A cookie set for https://host/app/ used to go to http://host:8080/app/x in plain text.
TEST_F(HttpTest, CookiesStayWithTheirSchemeAndPortAndSecureOnesWithHttps) {
    ASSERT_TRUE(plat::SetUrlCookie("https://host.example/app/", "BQS", "pass"));
    ASSERT_TRUE(plat::SetUrlCookie("http://host.example/app/", "plain", "1"));
    ASSERT_TRUE(plat::SetUrlCookie("http://host.example/app/", "onlyTls", "2", true));
    ASSERT_TRUE(plat::SetUrlCookie("https://host.example:8443/app/", "tls", "3", true));
    // An explicit :443 equals the https default, while 8080 and 8443 are origins of their own.
    // "onlyTls" could be set through an http URL, but it is held back from that same http origin
    // because it is marked secure.
    struct Case { const char* url; const char* header; } cases[] = {
        {"http://host.example:8080/app/x", ""},
        {"http://host.example/app/x", "plain=1"},
        {"https://host.example/app/x", "BQS=pass"},
        {"https://host.example:443/app/x", "BQS=pass"},
        {"https://host.example:8443/app/x", "tls=3"},
        {"http://host.example:8443/app/x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::UrlCookieHeader(c.url), c.header) << c.url;
}

TEST_F(HttpTest, StoredCookiesJoinTheCookieHeaderOnTheWire) {
    ASSERT_TRUE(plat::SetUrlCookie(peer.Url("/ws/a"), "sn", "7"));
    HttpRequest plain = Get(peer.Url("/ws/a"));
    HttpRequest withOwn = plain;
    withOwn.headers = {{"Cookie", "BQS=pass"}};
    // Copied from `withOwn`, so it still carries its own Cookie header; only the stored one must
    // stay away.
    HttpRequest without = withOwn;
    without.sendStoredCookies = false;
    for (const auto* r : {&plain, &withOwn, &without}) {
        HttpError error;
        ASSERT_TRUE(HttpTransfer::Open(*r, error)) << error.text;
    }
    ASSERT_TRUE(peer.WaitForRequests(3, 5s));
    auto log = peer.Requests();
    EXPECT_EQ(log[0].Header("Cookie"), "sn=7");
    // The caller's cookies come first and the stored ones are joined on with "; ", all in a single
    // header.
    EXPECT_EQ(log[1].Header("Cookie"), "BQS=pass; sn=7");
    EXPECT_EQ(log[1].HeaderCount("Cookie"), 1u);
    EXPECT_EQ(log[2].Header("Cookie"), "BQS=pass");
}

// The time-out only measured silence, so a peer sending a byte every half second kept a 2000 ms
// fetch running past a minute.
TEST_F(HttpTest, APeerThatTricklesIsCutOffAtTheDeadline) {
    // Gaps of 20 ms are far shorter than the 400 ms time-out, so the silence limit has no cause to
    // fire and the 600 ms deadline has to end the transfer.
    HttpReply trickle{200, {}, std::string(2000, 'x')};
    trickle.trickle = 20ms;
    peer.Script("/slow", trickle);
    HttpRequest r = Get(peer.Url("/slow"));
    r.timeoutMs = 400;
    r.deadlineMs = 600;
    const auto start = std::chrono::steady_clock::now();
    plat::HttpResponse response = plat::HttpFetch(r);
    EXPECT_FALSE(response.completed);
    EXPECT_EQ(response.error.code, plat::kHttpErrTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // Without one, the deadline is ten time-outs (a silence as long as one, which a loaded machine
    // can give the trickling peer, would end it sooner: the time-out is many trickles long).
    r.deadlineMs = 0;
    r.timeoutMs = 300;
    const auto again = std::chrono::steady_clock::now();
    response = plat::HttpFetch(r);
    EXPECT_EQ(response.error.code, plat::kHttpErrTimeout);
    // Ten time-outs of 300 ms make 3 s. An earlier end would mean that the silence limit fired
    // rather than the deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - again, 3s);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 30s);
}

// HTTPS against a loopback TLS peer whose certificate, made here, only this test trusts.
// A program that asks for it holds libcurl only while a transfer or a URL split runs, and loads it
// again for the next one (the test program itself keeps it, as a library must).
TEST_F(HttpTest, ALibraryUnloadedWhenIdleComesBackForEachTransfer) {
    peer.Script("/config.xml", {200, {}, std::string(1000, 'x')});
    // Unloading is a choice for the whole process, so it is exercised in a separate helper program
    // and leaves this one's library alone.
    auto helper = qtest::HelperProcess::Start("platform_helper", {"http-unload", peer.Url("/config.xml")});
    ASSERT_TRUE(helper.started());
    ASSERT_EQ(helper.Wait(20000), 0) << helper.Output();
    // The 0s stand where nothing is running and the 1s where a transfer or a URL split is; both
    // fetches bring the 1000 scripted bytes, the second after an unload.
    EXPECT_EQ(helper.Output(), "before=0 open=1 body=1000 after=0 again=1000 split=1 end=0\n");
}

TEST(HttpsTest, FetchesFromATrustedPeerAndRefusesAnUntrustedOne) {
    qtest::ScopedIsolation iso;
    const qpeer::TestCertificate cert = qpeer::MakeTestCertificate(iso.root());
    HttpPeer tls(cert.certificatePath, cert.keyPath);
    tls.Script("/secret.xml", {200, {{"Last-Modified", "Fri, 09 Mar 2012 14:03:07 GMT"}}, "<ok/>"});
    HttpRequest r = Get(tls.Url("/secret.xml"));

    // Fetched first with the certificate not yet trusted, so the same request shows both outcomes.
    plat::HttpResponse refused = plat::HttpFetch(r);
    EXPECT_FALSE(refused.completed);
    EXPECT_EQ(refused.error.code, plat::kHttpErrInvalidCa) << refused.error.text;

    plat::SetHttpTrustedCertificates(cert.certificatePath);
    plat::HttpResponse fetched = plat::HttpFetch(r);
    // Restored before the expectations, so later tests get the system's bundle back even if one of
    // them fails.
    plat::SetHttpTrustedCertificates("");
    EXPECT_TRUE(fetched.completed) << fetched.error.text;
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "<ok/>");
    // One request, not two: the refused attempt ended before any HTTP request reached the peer.
    ASSERT_EQ(tls.Requests().size(), 1u);
    EXPECT_EQ(tls.Requests()[0].target, "/secret.xml");
}

TEST(HttpUrl, SplitsSchemeHostPortAndPath) {
    // Covers the default ports 80 and 443, an upper-case scheme, "/" for a missing path and a
    // query kept as written. Port 0, ftp without permission, a missing scheme, a line break and an
    // empty string are refused.
    struct Case { const char* url; bool ok; const char* host; uint16_t port; const char* path; } cases[] = {
        {"http://host.example/files/app/list.xml", true, "host.example", 80, "/files/app/list.xml"},
        {"HTTP://host:8080", true, "host", 8080, "/"},
        {"https://h/p?q=1&&r=2", true, "h", 443, "/p?q=1&&r=2"},
        {"http://127.0.0.1:0/x", false, "", 0, ""},
        {"ftp://h/x", false, "", 0, ""},
        {"h/x", false, "", 0, ""},
        {"http://h/a\r\nb", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        plat::UrlParts parts;
        ASSERT_EQ(plat::ParseUrl(c.url, parts), c.ok) << c.url;
        // After a refusal the parts are not looked at, so nothing here fixes what they hold then.
        if (!c.ok) continue;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

}  // namespace
