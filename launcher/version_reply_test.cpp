/*
 * Pins the request body, the verdict for each kind of reply, the percent decoding and the address
 * check. The tables feed literal input to the public functions and compare whole results, so
 * neither a network nor a worker thread is involved. The reply table covers the steps working
 * together, while the last two tests call the decoder and the address check directly, where a
 * failure points at one function.
 */
#include "launcher/version_reply.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionReply, RequestBodyIsTheTwoFormFields) {
    EXPECT_EQ(VersionCheckRequestBody(), "service_code=hv_vesped&client_version=1905.05");
}

// The rows follow the order in which a reply is read. With a null service code the maintenance
// flag stays unset although the member is true, because reading stops at the code. The oversized
// row is well-formed JSON with the right code, so only the size limit refuses it: 70000 letters
// exceed 65536 bytes. The deeply nested row goes past the parser's stack limit, which jsoncpp
// reports by throwing.
TEST(VersionReply, ReadsTheFourMembersAsTheirTypes) {
    using V = VersionVerdict;
    struct Row {
        const char* name;
        // A std::string, not a literal pointer, since the nesting and oversize rows are put
        // together at run time.
        std::string body;
        V verdict;
        // Three states are told apart: nullopt means the flag was absent, null or not reached,
        // which differs from an explicit false.
        std::optional<bool> maintenance;
        std::string patchUrl;
    } rows[] = {
        {"up to date", R"({"service_code":"hv_vesped","maintenance_flag":false,"Result":0})", V::UpToDate, false, ""},
        {"maintenance", R"({"service_code":"hv_vesped","maintenance_flag":true,"Result":0})", V::UpToDate, true, ""},
        {"maintenance as a number", R"({"service_code":"hv_vesped","maintenance_flag":2})", V::UpToDate, true, ""},
        {"maintenance null", R"({"service_code":"hv_vesped","maintenance_flag":null})", V::UpToDate, std::nullopt, ""},
        {"maintenance as text", R"({"service_code":"hv_vesped","maintenance_flag":"yes"})", V::Unreadable, std::nullopt, ""},
        {"no service code", R"({"Result":0})", V::WrongServiceCode, std::nullopt, ""},
        {"null service code", R"({"service_code":null,"maintenance_flag":true})", V::WrongServiceCode, std::nullopt, ""},
        {"other service", R"({"service_code":"HV_VESPED","Result":0})", V::WrongServiceCode, std::nullopt, ""},
        {"service code an object", R"({"service_code":{}})", V::Unreadable, std::nullopt, ""},
        {"patch with escapes",
         R"({"service_code":"hv_vesped","Result":1,"patch_url":"http%3A%2F%2Fpatch.test%2Fp.zip"})",
         V::PatchRequired, std::nullopt, "http://patch.test/p.zip"},
        {"encoded blank", R"({"service_code":"hv_vesped","Result":1,"patch_url":"http://p.test/p%20q.zip"})",
         V::UnsafePatchUrl, std::nullopt, ""},
        {"patch without an address", R"({"service_code":"hv_vesped","Result":1})", V::PatchRequired, std::nullopt, ""},
        {"patch, Result true", R"({"service_code":"hv_vesped","Result":true,"patch_url":"https://p.test/x"})",
         V::PatchRequired, std::nullopt, "https://p.test/x"},
        {"Result as text", R"({"service_code":"hv_vesped","Result":"1"})", V::Unreadable, std::nullopt, ""},
        {"Result 2", R"({"service_code":"hv_vesped","Result":2,"patch_url":"http://p.test/"})", V::UpToDate,
         std::nullopt, ""},
        {"Result null", R"({"service_code":"hv_vesped","Result":null})", V::UpToDate, std::nullopt, ""},
        {"patch address a number", R"({"service_code":"hv_vesped","Result":1,"patch_url":7})", V::UnsafePatchUrl,
         std::nullopt, ""},
        {"quote in the address",
         R"({"service_code":"hv_vesped","Result":1,"patch_url":"http://p.test/x' -evil:'y"})", V::UnsafePatchUrl,
         std::nullopt, ""},
        {"encoded quote", R"({"service_code":"hv_vesped","Result":1,"patch_url":"http://p.test/%27"})",
         V::UnsafePatchUrl, std::nullopt, ""},
        {"NUL in the address", R"({"service_code":"hv_vesped","Result":1,"patch_url":"http://p.test/%00.zip"})",
         V::UnsafePatchUrl, std::nullopt, ""},
        {"not a web address", R"({"service_code":"hv_vesped","Result":1,"patch_url":"file:///etc/passwd"})",
         V::UnsafePatchUrl, std::nullopt, ""},
        {"HTML page", "<html><body>502</body></html>", V::Unreadable, std::nullopt, ""},
        {"empty body", "", V::Unreadable, std::nullopt, ""},
        {"array at the top", R"([{"service_code":"hv_vesped"}])", V::Unreadable, std::nullopt, ""},
        {"a bare number", "1", V::Unreadable, std::nullopt, ""},
        {"comments are allowed", "// ok\n{\"service_code\":\"hv_vesped\" /* x */}", V::UpToDate, std::nullopt, ""},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), V::Unreadable, std::nullopt, ""},
        {"larger than any reply", R"({"service_code":"hv_vesped","x":")" + std::string(70000, 'a') + "\"}",
         V::Unreadable, std::nullopt, ""},
    };
    for (const auto& r : rows) {
        // Puts the row's name into each failure message, since all rows share the same three
        // checks.
        SCOPED_TRACE(r.name);
        const VersionReply reply = ReadVersionReply(r.body);
        EXPECT_EQ(reply.verdict, r.verdict);
        EXPECT_EQ(reply.maintenance, r.maintenance);
        // Under any verdict but PatchRequired the address must be empty, so a refused one cannot
        // reach a caller that ignores the verdict.
        EXPECT_EQ(reply.patchUrl, r.verdict == V::PatchRequired ? r.patchUrl : "");
    }
}

// In "%%41" the first "%" is followed by another "%", not a digit, so it is copied alone; the scan
// then meets "%41", 4 * 16 + 1 = 65, and writes "A".
TEST(VersionReply, PercentDecoding) {
    struct Case {
        // std::string keeps the length of the expected single NUL byte; compared as a C string it
        // would look empty.
        std::string in, out;
    } cases[] = {
        {"http%3A%2F%2Fh%2fx", "http://h/x"},
        {"a+b", "a+b"},              // a plus stays a plus
        {"100%", "100%"},            // a trailing "%" stays
        {"%4", "%4"},                // so does one with a single character after it
        {"%zz%G1", "%zz%G1"},        // and one without two hex digits
        {"%41%62%7e", "Ab~"},
        {"%00", std::string(1, '\0')},
        {"%%41", "%A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodePercentEscapes(c.in), c.out) << c.in;
}

TEST(VersionReply, AcceptablePatchAddresses) {
    // The "%20" in the last address passes because this function does not decode: it sees a
    // percent sign and two digits. ReadVersionReply decodes first, so the same escape in a reply
    // is refused as a blank.
    for (const char* good : {"", "http://p.test/a.zip", "https://p.test:8443/x?y=1&z=%20"})
        EXPECT_TRUE(IsAcceptablePatchUrl(good)) << good;
    // The blank, the quotes, 0x7F and the tab fail in the character loop. The missing scheme, the
    // ftp and javascript schemes and the missing host contain no forbidden character, so they
    // depend on ParseUrl.
    for (const char* bad : {"p.test/a.zip", "ftp://p.test/a", "http://p.test/a b", "http://p.test/\"", "http://p.test/'",
                            "http://p.test/\x7f", "http://p.test/\t", "javascript:alert(1)", "http://"})
        EXPECT_FALSE(IsAcceptablePatchUrl(bad)) << bad;
}

}  // namespace
