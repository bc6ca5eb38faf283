// Downloads and uploads against the loopback HTTP server: the freshness test, the fall-back to the
// local copy, error statuses that must not overwrite it, and the exact form the server receives.
#include "client/web_transfer.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/path.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

// 2015-10-21 07:28:00 UTC.
constexpr char kModified[] = "Wed, 21 Oct 2015 07:28:00 GMT";
// The moment of kModified as a file time, 1445412480 being its seconds since 1970. The two must
// change together, because a downloaded file's stamp is compared with this value.
constexpr uint64_t kModifiedTime = plat::ToFileTime(1445412480, 0);
// Well before kModifiedTime, so a copy with this stamp cannot count as fresh; when it is kept, the
// fall-back kept it.
constexpr uint64_t kOldTime = plat::ToFileTime(1000000000, 0);

class DownloadTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        qtest::IsolatedTest::SetUp();
        // Neither dl nor sub is made here, so a download without a local file has to create both.
        local_ = root() + "/dl/sub/file.bin";
    }
    void Serve(int status, const std::string& body) {
        qpeer::HttpReply reply;
        reply.status = status;
        reply.body = body;
        // The date goes out with error statuses too, so a refused reply still looks newer than a
        // copy stamped kOldTime.
        reply.headers = {{"Last-Modified", kModified}};
        peer_.Script("/files/file.bin", reply);
    }
    void PutLocal(const std::string& contents, uint64_t time) {
        ASSERT_TRUE(plat::WriteFileAtomic(local_, contents.data(), contents.size()));
        // The stamp has to follow the write, which would otherwise leave the current time on the
        // file.
        ASSERT_TRUE(plat::SetFileTimes(local_, 0, time, time));
    }
    std::string Local() const {
        std::vector<uint8_t> bytes;
        if (plat::ReadWholeFile(local_, bytes, 1 << 24) != plat::FileResult::Ok) return "<none>";
        return std::string(bytes.begin(), bytes.end());
    }
    uint64_t LocalTime() const { return plat::GetFileInfo(local_).value_or(plat::FileInfo{}).lastWriteTime; }
    int Download() { return DownloadIfNewer(plat::Widen(peer_.Url("/files/file.bin")), plat::Widen(local_)); }

    qpeer::HttpPeer peer_;
    std::string local_;
};

// Both texts are 7 bytes long and the result is 1 either way, so only the contents tell a kept
// file from a downloaded one. The first round holds the boundary: a stamp equal to Last-Modified
// already counts as fresh.
TEST_F(DownloadTest, FreshAndEqualIsKept) {
    Serve(200, "remote!");
    PutLocal("local!!", kModifiedTime);  // same size, as new as the remote
    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(Local(), "local!!");
    PutLocal("local!!", kModifiedTime + 10000000);
    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(Local(), "local!!") << "newer than the remote";
}

TEST_F(DownloadTest, OlderOrOtherSizeIsRewrittenAndStamped) {
    const std::string remote = qpeer::PatternBody(200000);  // several blocks
    Serve(200, remote);
    EXPECT_EQ(Download(), 1) << "no local file yet; the folders are made";
    EXPECT_EQ(Local(), remote);
    // The file takes the server's Last-Modified, not the time of the download, so that a later
    // call can compare the two.
    EXPECT_EQ(LocalTime(), kModifiedTime);

    // Same 200000 bytes in size, so the older stamp alone must cause the download.
    PutLocal(std::string(remote.size(), 'x'), kModifiedTime - 10000000);
    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(Local(), remote) << "older";
    // The reverse case: the stamp is newer, and only the size, 5 bytes against 200000, calls for a
    // download.
    PutLocal("short", kModifiedTime + 10000000);
    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(Local(), remote) << "newer but of another size";
    EXPECT_EQ(LocalTime(), kModifiedTime);
}

TEST_F(DownloadTest, AnErrorStatusNeverReplacesTheFile) {
    // 206 is a 2xx status as well, but its body may be just a piece of the file, so it is refused
    // like an error.
    for (int status : {404, 500, 206}) {
        SCOPED_TRACE(status);
        Serve(status, "<html>error page</html>");
        // Drops the copy the previous status left behind; with nothing to fall back on, the result
        // must be 0.
        plat::RemoveFile(local_);
        EXPECT_EQ(Download(), 0);
        EXPECT_FALSE(plat::FileExists(local_));
        // Older than the reply and of another size (9 bytes against 23), so the 1 below comes from
        // the fall-back and not from the freshness test.
        PutLocal("good copy", kOldTime);
        EXPECT_EQ(Download(), 1);
        EXPECT_EQ(Local(), "good copy");
        EXPECT_EQ(LocalTime(), kOldTime);
    }
}

TEST_F(DownloadTest, UnreachableFallsBackToTheLocalCopy) {
    // Built while the peer still runs; both calls with it then aim at a server that has gone.
    const std::u16string url = plat::Widen(peer_.Url("/files/file.bin"));
    peer_.Stop();
    EXPECT_EQ(DownloadIfNewer(url, plat::Widen(local_)), 0);
    PutLocal("kept", kOldTime);
    EXPECT_EQ(DownloadIfNewer(url, plat::Widen(local_)), 1);
    EXPECT_EQ(Local(), "kept");
    // An address that cannot be split is handled like an unreachable server: the copy put above is
    // still there, hence 1.
    EXPECT_EQ(DownloadIfNewer(u"no-scheme-here", plat::Widen(local_)), 1);
}

TEST(SplitUrl, PartsAndBounds) {
    struct Case {
        std::u16string url;
        bool ok;
        std::u16string host, port, path;
    };
    // One unit over kUrlPartUnits (255), the shortest host that is refused.
    const std::u16string longHost(256, u'h');
    for (const Case& c : {
             // The path keeps its query, and a colon marks a port only before the first "/" of the
             // path: "/a:b" stays whole and the port is empty.
             Case{u"http://example.test:8080/up/load.aspx?a=1", true, u"example.test", u"8080", u"/up/load.aspx?a=1"},
             Case{u"http://example.test/up", true, u"example.test", u"", u"/up"},
             Case{u"http://example.test", true, u"example.test", u"", u"/"},
             Case{u"http://example.test/a:b", true, u"example.test", u"", u"/a:b"},
             Case{u"example.test/up", false, u"", u"", u""},
             Case{u"http:///up", false, u"", u"", u""},
             Case{u"http://" + longHost + u"/x", false, u"", u"", u""},
         }) {
        SCOPED_TRACE(plat::Narrow(c.url));
        // Filled beforehand, so the refused addresses show that the outputs are emptied and not
        // just left alone.
        std::u16string host = u"old", port = u"old", path = u"old";
        EXPECT_EQ(SplitUrl(c.url, host, port, path), c.ok);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

TEST(CreateParentDirectories, MakesEachFolderAndRefusesLongPaths) {
    qtest::ScopedIsolation isolation;
    EXPECT_TRUE(CreateParentDirectories(plat::Widen(isolation.root() + "/one/two/file.txt")));
    // Finding the deepest folder is enough, since it cannot exist without "one" above it.
    EXPECT_TRUE(plat::GetFileInfo(isolation.root() + "/one/two").has_value());
    EXPECT_FALSE(CreateParentDirectories(plat::Widen(isolation.root() + "/" + std::string(300, 'a') + "/f")));
}

// The boundary constant itself starts with two dashes, so a delimiter line shows four, and the
// closing one adds two more at its end. The contents include a NUL byte, so the length must come
// from sizeof minus the terminator; a C string function would stop early.
constexpr char kExpectedForm[] =
    "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
    "Content-Disposition: form-data; name=\"dump\"; filename=\"crash.dmp\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "\x01\x02\r\n\x00\xff"
    "\r\n"
    "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";

TEST(Multipart, TheBodyBytes) {
    // CR, LF, NUL and 0xFF must come through unchanged: names are escaped, file bytes are not.
    const std::vector<uint8_t> content = {1, 2, '\r', '\n', 0, 0xFF};
    EXPECT_EQ(BuildMultipartBody(u"dump", u"crash.dmp", content), std::string(kExpectedForm, sizeof kExpectedForm - 1));
    // A name cannot close its quoted value or start a header of its own.
    const std::string hostile = BuildMultipartBody(u"a\"; filename=\"x", u"f\r\nX-Evil: 1", {});
    // Each quote turns into %22 and the CR LF pair into %0D%0A, while the semicolon, space and
    // colon stay, so both names remain inside their quotes on one header line.
    EXPECT_NE(hostile.find("name=\"a%22; filename=%22x\"; filename=\"f%0D%0AX-Evil: 1\"\r\n"), std::string::npos)
        << hostile;
}

class UploadTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        qtest::IsolatedTest::SetUp();
        file_ = root() + "/dumps/crash.dmp";
        // The same six bytes as in kExpectedForm, which lets the upload test take its expected
        // Content-Length from that text.
        const std::vector<uint8_t> content = {1, 2, '\r', '\n', 0, 0xFF};
        ASSERT_TRUE(plat::WriteFileAtomic(file_, content));
    }
    void Serve(int status, const std::string& body) {
        qpeer::HttpReply reply;
        reply.status = status;
        reply.body = body;
        peer_.Script("/up/load.aspx", reply);
    }
    // The address with its port between host and path, as SplitUrl reads it.
    std::u16string Address() const { return plat::Widen(peer_.Url("/up/load.aspx?kind=dump")); }

    qpeer::HttpPeer peer_;
    std::string file_;
};

TEST_F(UploadTest, TheServerReceivesTheForm) {
    Serve(200, "stored as 17");
    std::u16string reply;
    ASSERT_EQ(UploadFile(Address(), plat::Widen(file_), u"dump", reply), 1);
    EXPECT_EQ(reply, u"stored as 17");
    const auto requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/up/load.aspx?kind=dump");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.Header("User-Agent"), "quorlink");
    EXPECT_EQ(r.Header("Content-Transfer-Encoding"), "binary");
    // The header names the boundary with its own two dashes only; the two that open a delimiter
    // line belong to the body.
    EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(sizeof kExpectedForm - 1)) << "the file's own length";
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].name, "dump");
    EXPECT_EQ(r.parts[0].filename, "crash.dmp");
    EXPECT_EQ(r.parts[0].contentType, "application/octet-stream");
    // The explicit length 6 is needed because the fifth byte is NUL and would end the text there.
    EXPECT_EQ(r.parts[0].content, std::string("\x01\x02\r\n\x00\xff", 6));
}

TEST_F(UploadTest, ARefusalOrAMissingFileIsAFailure) {
    Serve(500, "server error");
    std::u16string reply;
    EXPECT_EQ(UploadFile(Address(), plat::Widen(file_), u"dump", reply), 0);
    // The reply is handed over even though the status makes the upload a failure, so a caller can
    // show the server's message.
    EXPECT_EQ(reply, u"server error");
    EXPECT_EQ(UploadFile(Address(), plat::Widen(root() + "/none.dmp"), u"dump", reply), 0);
    // The one request is the refused upload above; the missing file added none.
    EXPECT_EQ(peer_.Requests().size(), 1u) << "nothing is sent without the file";
    const std::u16string unreachable = Address();
    peer_.Stop();
    EXPECT_EQ(UploadFile(unreachable, plat::Widen(file_), u"dump", reply), 0);
}

}  // namespace
