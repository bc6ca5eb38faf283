/*
 * Runs both connectors against a scripted HTTP peer and checks three things: the result of each
 * request, the error text it leaves and the requests that the peer logged. A path is scripted with
 * its reply before it is asked for. The log is read only after waiting for the expected number of
 * requests, and its exact size then shows that refused calls sent nothing.
 */
#include "infra/xml_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/http.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

using namespace std::chrono_literals;
using qpeer::HttpPeer;
using qpeer::HttpReply;

class XmlConnectorTest : public ::testing::Test {
protected:
    std::u16string Url(const std::string& path) const { return plat::Widen(peer.Url(path)); }
    // The test framework builds a new fixture for each test, so scripted paths and logged requests
    // do not carry over from one test to the next.
    HttpPeer peer;
};

TEST_F(XmlConnectorTest, BodyTable) {
    using namespace std::string_literals;
    // The body is a std::string so that a row can hold zero bytes; such a row needs the s suffix,
    // as a plain literal would be cut at its first zero.
    struct Case {
        std::string body;
        bool quoted;
        bool bom;
        const char* error;  // nullptr: succeeds
        std::u16string rootText;
    } cases[] = {
        {"<r><a>1</a></r>", false, false, nullptr, u"1"},
        {"document.write('<r><a>1</a></r>');", true, false, nullptr, u"1"},
        {"<r>no quote</r>", true, false, "Can not find body", u""},
        {"x = '<r>1</r>'", false, false, "Parse Xml Failed", u""},
        {"<r>a\0b\0</r>"s, false, false, nullptr, u"a b "},
        {"\xEF\xBB\xBF<r>x</r>", false, true, nullptr, u"x"},
        {"\xEF\xBB\xBF<r>x</r>", false, false, "Parse Xml Failed", u""},
        {"\xFF\xFE<r>x</r>", false, true, nullptr, u"x"},
        {"\xEF\xBB\xBF" "'<r>q</r>'", true, true, nullptr, u"q"},
        {"", false, false, "Parse Xml Failed", u""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string path = "/case" + std::to_string(i);
        peer.Script(path, {200, {}, c.body});
        // A new connector for each row: a success keeps an older error text, so with a shared one
        // the empty-text check would fail after a failing row.
        CSimpleAjaxConnector connector;
        bool ok = connector.Request(Url(path), nullptr, c.quoted, c.bom);
        ASSERT_EQ(ok, c.error == nullptr) << i << ": " << plat::Narrow(connector.GetErrorString());
        if (ok) {
            EXPECT_EQ(connector.GetRoot()->GetText(), c.rootText) << i;
            EXPECT_EQ(connector.GetErrorString(), u"") << i;
        } else {
            EXPECT_EQ(connector.GetErrorString(), plat::Widen(c.error)) << i;
        }
    }
}

TEST_F(XmlConnectorTest, TransferFailuresCarryCodeAndStatus) {
    peer.Script("/ok", {200, {}, "<r/>"});
    CSimpleAjaxConnector connector;
    // This path has no script. The transfer itself completes, so the code is 0 and only the status
    // tells of the failure.
    EXPECT_FALSE(connector.RequestUrl(Url("/missing")));
    EXPECT_EQ(connector.GetErrorString(), u"ErrorCode = 0, Status Code = 404");
    EXPECT_TRUE(connector.RequestUrl(Url("/ok")));
    EXPECT_EQ(connector.GetErrorString(), u"ErrorCode = 0, Status Code = 404") << "a success keeps the old text";
    EXPECT_EQ(connector.GetRoot()->GetName(), u"r");

    std::u16string closed;
    {
        // The peer is gone at the end of this block while the copied address lives on, so the next
        // request finds nothing listening. No reply means status 0.
        HttpPeer gone;
        closed = plat::Widen(gone.Url("/x"));
    }
    EXPECT_FALSE(connector.RequestUrl(closed));
    EXPECT_EQ(connector.GetErrorString(),
              u"ErrorCode = " + plat::Widen(std::to_string(plat::kHttpErrCannotConnect)) + u", Status Code = 0");
}

TEST_F(XmlConnectorTest, ExtraHeadersAreSentAndInjectedLinesRefused) {
    CSimpleAjaxConnector connector;
    peer.Script("/h", {200, {}, "<r/>"});
    EXPECT_TRUE(connector.Request(Url("/h"), u"X-One: 1\r\nX-Two: 2\r\n", false, false));
    // The first line ends in a bare CR, which is enough for the whole header block to be refused.
    EXPECT_FALSE(connector.Request(Url("/h"), u"X-One: 1\rX-Two: 2\r\n", false, false));
    EXPECT_EQ(connector.GetErrorString(), u"ErrorCode = 87, Status Code = 0");
    ASSERT_TRUE(peer.WaitForRequests(1, 5s));
    auto log = peer.Requests();
    // Two calls were made but one request is logged: the refusal came before the transfer.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Header("X-One"), "1");
    EXPECT_EQ(log[0].Header("X-Two"), "2");
}

TEST_F(XmlConnectorTest, PassportGoesAsTheOnlyCookieAndNameValueTreesAreRead) {
    // Empties the platform's cookie store, so that a cookie left there by earlier requests cannot
    // join the passport.
    plat::ClearUrlCookies();
    peer.Script("/ws", {200, {}, "<r><i name=\"ErrorInfo\"><j name=\"n4ErrorCode\" value=\"0\"/></i></r>"});
    peer.Script("/script", {200, {}, "var r = '<r><i name=\"Result\" value=\"7\"/></r>';"});
    CBqamlConnector connector;
    ASSERT_TRUE(connector.Request(Url("/ws"), u"QS12345abc", false)) << plat::Narrow(connector.GetErrorString());
    EXPECT_EQ(connector.GetRoot()->Child(u"ErrorInfo")->Child(u"n4ErrorCode")->GetText(), u"0");
    // The same connector is used again with a null passport; the second logged request shows that
    // the first passport was not kept.
    ASSERT_TRUE(connector.Request(Url("/script"), nullptr, true)) << plat::Narrow(connector.GetErrorString());
    EXPECT_EQ(connector.GetRoot()->Child(u"Result")->GetPath(), u"r.Result");
    EXPECT_EQ(connector.GetRoot()->Child(u"Result")->GetText(), u"7");

    // A CR LF pair, a lone LF, a tab and a DEL: the last two add no line but are control
    // characters all the same.
    for (const char16_t* bad : {u"abc\r\nX-Evil: 1", u"abc\nX: 1", u"a\tb", u"a\x7F"}) {
        EXPECT_FALSE(connector.Request(Url("/ws"), bad, false));
        EXPECT_EQ(connector.GetErrorString(), u"ErrorCode = 87, Status Code = 0");
    }

    ASSERT_TRUE(peer.WaitForRequests(2, 5s));
    auto log = peer.Requests();
    ASSERT_EQ(log.size(), 2u) << "refused passports send nothing";
    EXPECT_EQ(log[0].Header("Cookie"), "BQS=QS12345abc");
    EXPECT_EQ(log[0].HeaderCount("Cookie"), 1u);
    EXPECT_FALSE(log[1].HasHeader("Cookie"));
}

}  // namespace
