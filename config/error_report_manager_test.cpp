/*
 * Checks the report manager against a scripted HTTP peer that logs the requests it gets. Two tests
 * call the decision and text functions directly; the others use a fixture that points the locale
 * record's two addresses at the peer, then call Start and Report and compare the logged requests.
 * The worker sends on its own thread, so a test waits for the expected number of reports before it
 * reads the log. The locale record and the cookies are shared between tests, so the fixture
 * restores or clears them.
 */
#include "config/error_report_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "config/config_testing.h"
#include "config/locale_info.h"
#include "config/report_text.h"
#include "infra/file_version.h"
#include "infra/simple_xml.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/wide_format.h"
#include "testpeers/http_peer.h"
#include "testpeers/test_certificate.h"

namespace {

using namespace std::chrono_literals;
using qpeer::HttpReply;

TEST(ErrorReportConfig, DocumentDecidesByItsFirstDecidingConfigChild) {
    // The first row shows that order counts: version 1 turns reports off before the second
    // "config", which would allow them, is reached. Versions "-3" and "abc" and a missing one
    // leave the choice to "msg", while "0x10" reads above 0. A "msg" without "enable" allows
    // reports.
    struct Case {
        const char* xml;
        bool on;
    } cases[] = {
        {R"(<r><config version="1"><msg enable="true"/></config><config version="0"><msg enable="1"/></config></r>)", false},
        {R"(<r><config version="0"><msg/></config></r>)", true},
        {R"(<r><config version="-3"><msg/></config></r>)", true},
        {R"(<r><config><msg/></config></r>)", true},
        {R"(<r><config version="abc"><msg/></config></r>)", true},
        {R"(<r><config version="0x10"><msg enable="true"/></config></r>)", false},
        {R"(<r><config version="0"/><config version="0"><msg enable=" FALSE "/></config></r>)", false},
        {R"(<r><other><msg enable="1"/></other><config version="0"><msg enable="0"/></config></r>)", false},
        {R"(<r><config version="0"><other/></config><config><msg enable="yes"/></config></r>)", true},
        {R"(<r><Config version="0"><msg/></Config></r>)", false},  // names compare case-sensitively
        {R"(<r><config version="0"/></r>)", false},                // no decision: off
        {R"(<r/>)", false},
    };
    for (const Case& c : cases) {
        CSimpleXmlParser parser;
        ASSERT_TRUE(parser.Parse(std::string_view(c.xml))) << c.xml;
        EXPECT_EQ(CErrorReportManager::ConfigAllowsReports(parser.GetRoot()), c.on) << c.xml;
    }
    // A null root stands for a document without an element and decides off.
    EXPECT_FALSE(CErrorReportManager::ConfigAllowsReports(nullptr));
}

TEST(ErrorReportText, EscapingKeepsEveryTextInsideItsValueAndMasksSecrets) {
    EXPECT_EQ(EscapeQueryValue(u"a-b_c.d~Z9"), u"a-b_c.d~Z9");
    // With "&" and "=" escaped, a text such as "&&ct=9" can't start a field of its own.
    EXPECT_EQ(EscapeQueryValue(u"&&ct=9 \r\n%"), u"%26%26ct%3D9%20%0D%0A%25");
    // The surrogate pair must be joined before encoding: U+1F600 becomes the four bytes F0 9F 98
    // 80, not two times three.
    EXPECT_EQ(EscapeQueryValue(u"\u00e9\U0001F600"), u"%C3%A9%F0%9F%98%80");
    // A lone surrogate has no UTF-8 form, so the replacement character U+FFFD (EF BF BD) takes its
    // place.
    EXPECT_EQ(EscapeQueryValue(std::u16string(1, char16_t(0xD800))), u"%EF%BF%BD");
    // The text has 10 units and its first escape ends at unit 7. A cut at 9 would leave "%2" and a
    // cut at 8 a bare "%", so both go back to 7.
    std::u16string cut = u"x?c=%2A%2A";
    CutEscapedUrl(cut, 9);
    EXPECT_EQ(cut, u"x?c=%2A");
    cut = u"x?c=%2A%2A";
    CutEscapedUrl(cut, 8);
    EXPECT_EQ(cut, u"x?c=%2A");
}

class ErrorReportTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        qtest::ConfigTest::SetUp();
        // Cookies left by an earlier test would show up in the exact Cookie headers compared
        // below.
        plat::ClearUrlCookies();
        CZTLocaleInfo& kr = CZTLocaleInfo_KR::Instance();
        savedConfigUrl_ = kr.reportConfigUrl;
        savedReportUrl_ = kr.reportUrl;
        kr.reportConfigUrl = plat::Widen(peer_.Url("/common/ReportConfig.xml"));
        kr.reportUrl = plat::Widen(peer_.Url("/ifc/msg.aspx"));
        ScriptConfig(R"(<?xml version="1.0"?><root><config version="0"><msg enable="true"/></config></root>)");
    }
    void TearDown() override {
        // Stopped first, so that the worker isn't sending while the addresses and cookies are put
        // back.
        reports_.Stop();
        CZTLocaleInfo& kr = CZTLocaleInfo_KR::Instance();
        kr.reportConfigUrl = savedConfigUrl_;
        kr.reportUrl = savedReportUrl_;
        plat::ClearUrlCookies();
        qtest::ConfigTest::TearDown();
    }
    void ScriptConfig(const std::string& xml, int status = 200) {
        peer_.Script("/common/ReportConfig.xml", {status, {}, xml, "text/xml"});
    }
    // Requests of the report path, in arrival order.
    std::vector<qpeer::HttpLoggedRequest> Reports() const {
        // Leaves out the configuration requests, so that index 0 is the first report.
        std::vector<qpeer::HttpLoggedRequest> out;
        for (auto& r : peer_.Requests())
            if (r.path == "/ifc/msg.aspx") out.push_back(r);
        return out;
    }
    bool WaitForReports(std::size_t count) const {
        // Gives up after 5 seconds. Each round waits up to 100 ms for one more request of whatever
        // path and then counts again, since the new one may not be a report. A report that arrives
        // between count and wait is found in the next round.
        for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
            if (Reports().size() >= count) return true;
            peer_.WaitForRequests(peer_.Requests().size() + 1, 100ms);
        }
        return false;
    }
    static std::string Version() {
        // Formatted as in the URL, 16 hex digits with leading zeros, so the tests don't depend on
        // a fixed version.
        return plat::Narrow(plat::FormatWide(u"%016I64X", GetFileVersion(nullptr)));
    }

    qpeer::HttpPeer peer_;
    // Declared after peer_, so it is destroyed first and its worker ends while the peer still
    // exists.
    CErrorReportManager reports_;
    std::u16string savedConfigUrl_, savedReportUrl_;
};

TEST_F(ErrorReportTest, ReportSendsTheExactQueryCookiesAndAgent) {
    ASSERT_EQ(reports_.Start(u"bWFjLWFkZHI="), 1);
    EXPECT_EQ(reports_.Start(u"other"), 0);  // already started: nothing changes
    const auto configRequests = peer_.Requests();
    ASSERT_EQ(configRequests.size(), 1u);
    EXPECT_EQ(configRequests[0].target, "/common/ReportConfig.xml");

    // The serial has its top bit set to show both forms: 2147483649 in the query and -2147483647
    // in the cookie. The game code 0x00010001 appears as 65537.
    ASSERT_EQ(reports_.Report(3, 0x00010001, 0x80000001u, 1010, -2, nullptr), 1);
    ASSERT_TRUE(WaitForReports(1));
    const CErrorReportManager::ReportField fields[] = {{u"MODE", u"5"}, {u"LET", u"123"}, {u"Password", u"x"}};
    // The comment tries to add a field and a header line. Only the passport value is masked; the
    // "&&" and the line break after it stay in the comment as %26%26 and %0D%0A. The "Password"
    // field is masked for its name.
    ASSERT_EQ(reports_.Report(2, 7, 9, 1004, 20015, u"in F, passport : PP:1:2&&ct=9\r\nX: y", fields), 1);
    // An empty comment is not a null one: the URL still ends in "&&comment=".
    ASSERT_EQ(reports_.Report(5, 7, 0, 6001, 30004, u""), 1);
    ASSERT_TRUE(WaitForReports(3));

    const auto sent = Reports();
    const std::string head = "/ifc/msg.aspx?ct=1&&ver=" + Version();
    EXPECT_EQ(sent[0].target, head + "&&et=3&&gc=65537&&sn=2147483649&&ec1=1010&&ec2=-2");
    EXPECT_EQ(sent[0].Header("Cookie"), "md=bWFjLWFkZHI=; sn=-2147483647; cType=1; eType=3");
    EXPECT_EQ(sent[0].Header("User-Agent"), "Dll");
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[1].target, head + "&&et=2&&gc=7&&sn=9&&ec1=1004&&ec2=20015"
                                     "&&comment=in%20F%2C%20passport%20%3A%20%2A%2A%2A%2A%26%26ct%3D9%0D%0AX%3A%20y"
                                     "&&MODE=5&&LET=123&&Password=%2A%2A%2A%2A");
    EXPECT_EQ(sent[1].Header("Cookie"), "md=bWFjLWFkZHI=; sn=9; cType=1; eType=2");
    EXPECT_EQ(sent[2].target, head + "&&et=5&&gc=7&&sn=0&&ec1=6001&&ec2=30004&&comment=");
}

TEST_F(ErrorReportTest, ServiceTypeSendsItsAgentAndLongUrlsAreCut) {
    ASSERT_EQ(reports_.Start(nullptr, CErrorReportManager::kClientTypeService), 1);
    // Each "&" grows to three units, so 3000 of them make 9000 and force the cut.
    ASSERT_EQ(reports_.Report(1, 1, 1, 1, 1, std::u16string(3000, u'&').c_str()), 1);
    ASSERT_TRUE(WaitForReports(1));
    const auto sent = Reports();
    EXPECT_EQ(sent[0].Header("User-Agent"), "Srv");
    EXPECT_EQ(sent[0].Header("Cookie"), "md=; sn=1; cType=2; eType=1");
    const std::string url = peer_.Url("") + sent[0].target;
    // The limit is 2047 units, and stepping back to a whole escape drops at most two more, so the
    // length lies between 2045 and 2047.
    EXPECT_LE(url.size(), 2047u);
    EXPECT_GT(url.size(), 2044u);
    EXPECT_EQ(url.substr(url.size() - 3), "%26");
}

// An https configuration address used to be fetched as plain HTTP on port 80.
TEST_F(ErrorReportTest, AnHttpsConfigurationAddressIsFetchedOverTls) {
    qtest::ScopedIsolation iso;
    const qpeer::TestCertificate cert = qpeer::MakeTestCertificate(iso.root());
    qpeer::HttpPeer tls(cert.certificatePath, cert.keyPath);
    tls.Script("/common/ReportConfig.xml",
               {200, {}, R"(<root><config version="0"><msg enable="true"/></config></root>)", "text/xml"});
    CZTLocaleInfo_KR::Instance().reportConfigUrl = plat::Widen(tls.Url("/common/ReportConfig.xml"));

    // The refused Start leaves the manager not started, which is why the same object can try again
    // once the certificate is accepted.
    EXPECT_EQ(reports_.Start(u"md"), 0) << "a certificate nobody trusts turns reports off";
    plat::SetHttpTrustedCertificates(cert.certificatePath);
    EXPECT_EQ(reports_.Start(u"md"), 1);
    plat::SetHttpTrustedCertificates("");
    ASSERT_EQ(tls.Requests().size(), 1u);  // the untrusted handshake never got as far as a request
    EXPECT_EQ(tls.Requests()[0].path, "/common/ReportConfig.xml");
}

TEST_F(ErrorReportTest, ReportsStayOffWithoutAConfigurationThatAllowsThem) {
    // Each row fails at a different point: version, "enable" value, status, empty body, parsing,
    // and a missing report address after a document that allows reports.
    struct Case {
        const char* what;
        int status;
        std::string xml;
        std::u16string reportUrl;
    } cases[] = {
        {"version 1", 200, R"(<root><config version="1"><msg/></config></root>)", u"/ifc/msg.aspx"},
        {"disabled", 200, R"(<root><config><msg enable="false"/></config></root>)", u"/ifc/msg.aspx"},
        {"not found", 404, R"(<root><config><msg/></config></root>)", u"/ifc/msg.aspx"},
        {"empty body", 200, "", u"/ifc/msg.aspx"},
        {"not XML", 200, "no markup", u"/ifc/msg.aspx"},
        {"no report URL", 200, R"(<root><config><msg/></config></root>)", u""},
    };
    for (const Case& c : cases) {
        ScriptConfig(c.xml, c.status);
        CZTLocaleInfo_KR::Instance().reportUrl = c.reportUrl.empty() ? u"" : plat::Widen(peer_.Url("")) + c.reportUrl;
        EXPECT_EQ(reports_.Start(u"md"), 0) << c.what;
        EXPECT_FALSE(reports_.IsStarted()) << c.what;
        EXPECT_EQ(reports_.Report(1, 1, 1, 1, 1, nullptr), 0) << c.what;
    }
    SetPair(0x100, 0);  // a locale without report addresses asks nobody
    // Counted just before Start, to show that an empty configuration address ends the attempt
    // before a connection is made.
    const std::size_t asked = peer_.Requests().size();
    EXPECT_EQ(reports_.Start(u"md"), 0);
    EXPECT_EQ(peer_.Requests().size(), asked);
}

TEST_F(ErrorReportTest, QueueHoldsEightWhileTheServerStallsAndStopStillReturnsAtOnce) {
    // The delay is far longer than the 1000 ms that Stop waits for the worker.
    peer_.Script("/ifc/msg.aspx", {200, {}, "", "text/plain", false, 60s});
    ASSERT_EQ(reports_.Start(u"md"), 1);
    ASSERT_EQ(reports_.Report(1, 1, 0, 0, 0, nullptr), 1);
    // Needed before the loop: until the worker has taken the first report off the queue, that one
    // uses one of the eight places and the last in the loop would be refused.
    ASSERT_TRUE(WaitForReports(1));  // the worker now waits on the stalled server
    for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(reports_.Report(1, 1, i, 0, 0, nullptr), 1) << i;
    EXPECT_EQ(reports_.Report(1, 1, 9, 0, 0, nullptr), 0);  // a ninth waiting report is dropped

    const auto before = std::chrono::steady_clock::now();
    reports_.Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 1500ms);  // the stalled report was cancelled, not waited for
    EXPECT_FALSE(reports_.IsStarted());
    EXPECT_EQ(reports_.Report(1, 1, 10, 0, 0, nullptr), 0);
    // Only the cancelled report reached the peer. The worker sees the stop before it takes another
    // entry.
    EXPECT_EQ(Reports().size(), 1u);
    reports_.Stop();  // not started: nothing happens

    // A later Start fetches the configuration again and sends the eight that still wait.
    peer_.Script("/ifc/msg.aspx", {200, {}, "", "text/plain"});
    ASSERT_EQ(reports_.Start(u"md"), 1);
    // Nine are the cancelled report, already in the log, and the eight that waited. Start itself
    // wakes the worker for them, as no new Report is made.
    ASSERT_TRUE(WaitForReports(9));
    const auto sent = Reports();
    // Index 0 is the cancelled report with serial 0, so report i stands at index i, which also
    // proves that the order was kept.
    for (uint32_t i = 1; i <= 8; ++i) EXPECT_NE(sent[i].target.find("&&sn=" + std::to_string(i) + "&&"), std::string::npos);
}

}  // namespace
