/*
 * Parses short documents and checks the resulting trees, lookups, exception messages and dumps
 * against literal expectations. Most markup cases sit in one table that pairs a document with a
 * one-line rendering of its tree, or with null for a refused parse; separate tests cover
 * encodings, the depth cap, lookups, the name/value variant and dumping. The table loop reuses one
 * parser, so a row also runs on what the previous row left behind. Node pointers belong to the
 * parser and are used here only until its next Parse.
 */
#include "infra/simple_xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/codepage.h"
#include "platform/text.h"

namespace {

// name[attr=value,...]{text}(children...) of a tree, to compare whole documents in one line.
std::string Describe(const CSimpleXmlNode& node) {
    // Reads through the virtual getters, while attributes come from the stored list.
    std::string out = plat::Narrow(node.GetName());
    if (!node.GetAttributes().empty()) {
        out += "[";
        for (const auto& a : node.GetAttributes()) {
            if (out.back() != '[') out += ",";
            out += plat::Narrow(a->name) + "=" + plat::Narrow(a->value);
        }
        out += "]";
    }
    // GetText includes the descendants' text, so a child's text shows in its parent's braces and
    // again in its own: "a{hi tail }(b{hi})".
    out += "{" + plat::Narrow(node.GetText()) + "}";
    if (node.GetChildCount() > 0) {
        out += "(";
        for (int i = 0; i < node.GetChildCount(); ++i) out += (i ? " " : "") + Describe(*node.ChildAt(i));
        out += ")";
    }
    return out;
}

// One row: the input and the exact Describe output expected for it.
struct DocCase {
    const char* doc;
    const char* tree;  // nullptr: the parse fails
};

// Dropping an element takes its text along, but reading resumes right after the mismatched name,
// so the leftover ">" becomes text of the parent. In the row with "2</x>", c and its "2" go, ">"
// stays, and d adds "3", giving "1>3". An unknown entity costs the whole attribute or the whole
// text run, not just the entity: "x&nbsp;y" leaves nothing. Runs made up of blanks alone vanish
// too, as the indented document shows.
const DocCase kDocuments[] = {
    // text of an element: its runs and its children's texts, blanks inside runs kept
    {R"(<a x="1"><b>hi</b> tail </a>)", "a[x=1]{hi tail }(b{hi})"},
    {"<r><a>1<b>2</b>3</a>4</r>", "r{1234}(a{123}(b{2}))"},
    {"<a>\n  <b>x</b>\n</a>", "a{x}(b{x})"},
    // unquoted and single-quoted values drop the attribute; reading resumes after the value
    {R"(<a x=1 y="2"><b/></a>)", "a[y=2]{}(b{})"},
    {R"(<a x='1' y="2"/>)", "a[y=2]{}"},
    {R"(<a x y="2"/>)", "a{}"},
    // entities
    {R"(<a v="&lt;b&gt;&quot;"/>)", "a[v=<b>\"]{}"},
    {R"(<a v="&nbsp;" w="1"/>)", "a[w=1]{}"},
    {"<a>&amp;&#65;&#x42;</a>", "a{&AB}"},
    {"<a>x&nbsp;y<b>t</b></a>", "a{t}(b{t})"},
    // closing tags
    {"<a><b>t</b></c>", nullptr},
    {"<a><b></c>text</a>", "a{>text}"},
    {"<a><b>1</b><c>2</x><d>3</d></a>", "a{1>3}(b{1} d{3})"},
    // comments and declarations
    {"<!-- c --><a>t</a>", "a{t}"},
    {"<!-- c -->", nullptr},
    {"<a>hi<!-- c -->there<!--x--></a>", "a{hithere}"},
    {R"(<?xml version="1.0"?><a/>)", "a{}"},
    {R"(<?xml version="1.0")", nullptr},
    {"<a/>trailing <b>", "a{}"},
    // malformed or cut short: the broken element goes, the parse never loops
    {"<a><?pi?>t</a>", nullptr},
    {"<a><!-- never closed", nullptr},
    {"<a>t<!-- never closed</a>", nullptr},
    {"<a><b>t</b>", nullptr},
    {"<a", nullptr},
    {R"(<a x="1)", nullptr},
    {"<a / >", nullptr},
    {"<a>text", nullptr},
    {"hello <a/>", nullptr},
    {"</a>", nullptr},
    {"", nullptr},
    {"   \r\n\t", nullptr},
};

TEST(SimpleXml, DocumentTable) {
    CSimpleXmlParser parser;
    for (const auto& c : kDocuments) {
        bool ok = parser.Parse(std::string_view(c.doc));
        // Fatal on a mismatch, because the code below dereferences the root whenever the parse
        // succeeded.
        ASSERT_EQ(ok, c.tree != nullptr) << c.doc;
        if (!ok) {
            // The parser is shared by the rows, so this also catches a tree left over from an
            // earlier one.
            EXPECT_EQ(parser.GetRoot(), nullptr) << c.doc;
            continue;
        }
        EXPECT_EQ(Describe(*parser.GetRoot()), c.tree) << c.doc;
        EXPECT_EQ(parser.GetRoot()->GetParent(), nullptr);
    }
}

TEST(SimpleXml, WideInputAndNarrowInputEndAtTheirFirstZero) {
    CSimpleXmlParser parser;
    ASSERT_TRUE(parser.Parse(std::u16string_view(u"<a t=\"\u4E2D\">\u00E9</a>")));
    EXPECT_EQ(parser.GetRoot()->GetText(), u"\u00E9");
    EXPECT_EQ(parser.GetRoot()->GetAttribute(u"t"), u"\u4E2D");
    // The explicit length carries the view past the embedded zero; built from the pointer alone it
    // would end there. The parser then sees just "<a>x", an unclosed root, and fails.
    EXPECT_FALSE(parser.Parse(std::string_view("<a>x\0y</a>", 10)));
    EXPECT_FALSE(parser.Parse(std::u16string_view(u"<a>x\0y</a>", 10)));
    // Here the root is complete in the 8 characters before the zero, so the junk after it does no
    // harm.
    EXPECT_TRUE(parser.Parse(std::string_view("<a>x</a>\0junk", 13)));
}

TEST(SimpleXml, DeclaredLowerCaseUtf8DecodesAsUtf8OtherwiseAnsi) {
    if (!plat::IsCodePageAvailable(1252)) GTEST_SKIP() << "code page 1252 is not available here";
    plat::ScopedAnsiCodePage ansi(1252);
    // The bytes C3 A9 are one character in UTF-8 but two in code page 1252, so the text tells
    // which decoding ran. The match is case-sensitive, and the third row expects "utf-8" to count
    // even as the version value.
    struct Case { const char* doc; std::u16string text; } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>", u"\u00E9"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>", u"\u00C3\u00A9"},
        {"<?xml version=\"utf-8\"?><a>\xE4\xB8\xAD</a>", u"\u4E2D"},
        {"<a>\xC3\xA9</a>", u"\u00C3\u00A9"},
    };
    CSimpleXmlParser parser;
    for (const auto& c : cases) {
        ASSERT_TRUE(parser.Parse(std::string_view(c.doc))) << c.doc;
        EXPECT_EQ(parser.GetRoot()->GetText(), c.text) << c.doc;
    }
}

// Nested(2) gives "<a><a>x</a></a>": `depth` elements, with the text in the innermost.
std::string Nested(int depth) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<a>";
    doc += "x";
    for (int i = 0; i < depth; ++i) doc += "</a>";
    return doc;
}

TEST(SimpleXml, NestingIsCappedAndDeepDocumentsFailWhole) {
    CSimpleXmlParser parser;
    ASSERT_TRUE(parser.Parse(Nested(kXmlMaxDepth)));
    const CSimpleXmlNode* node = parser.GetRoot();
    // Starts at 1 because the root itself counts as a level.
    int levels = 1;
    while (node->GetChildCount() > 0) node = node->ChildAt(0), ++levels;
    EXPECT_EQ(levels, kXmlMaxDepth);
    // The "x" sits in the deepest element, so the root's text has to be gathered through the full
    // 256 levels.
    EXPECT_EQ(parser.GetRoot()->GetText(), u"x");

    // One level over the cap fails the whole parse instead of dropping just the deepest element.
    EXPECT_FALSE(parser.Parse(Nested(kXmlMaxDepth + 1)));
    EXPECT_EQ(parser.GetRoot(), nullptr);
    // Far beyond the cap, where recursion without a limit could run out of stack; the next inputs
    // try the same with bare "<" and with tags that are never closed.
    EXPECT_FALSE(parser.Parse(Nested(100000)));
    EXPECT_FALSE(parser.Parse(std::string(100000, '<')));
    std::string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += "<a x=\"1\">";
    EXPECT_FALSE(parser.Parse(unclosed));
}

TEST(SimpleXml, LookupsAndTheirExceptions) {
    CSimpleXmlParser parser;
    ASSERT_TRUE(parser.Parse(std::string_view(R"(<r><b k="v">1</b><b>2</b><c/></r>)")));
    CSimpleXmlNode* root = parser.GetRoot();
    // Two children are called b; the first in document order wins.
    EXPECT_EQ(root->FindChild(u"b"), root->ChildAt(0));
    EXPECT_EQ(root->Child(u"c"), root->ChildAt(2));
    EXPECT_EQ(root->FindChild(u"B"), nullptr);
    EXPECT_EQ(root->ChildAt(0)->GetAttribute(u"k"), u"v");
    EXPECT_EQ(root->ChildAt(0)->GetAttribute(u"K"), u"");
    EXPECT_EQ(root->ChildAt(2)->GetPath(), u"r.c");

    // The messages start with the path of the node asked, so a lookup one level down reports
    // "r.c[0]" or "r.b.x". Index 3 is the first one past the three children.
    struct Case { std::function<void()> lookup; std::u16string message; } cases[] = {
        {[&] { root->ChildAt(3); }, u"r[3] is out of index!"},
        {[&] { root->ChildAt(-1); }, u"r[-1] is out of index!"},
        {[&] { root->ChildAt(2)->ChildAt(0); }, u"r.c[0] is out of index!"},
        {[&] { root->Child(u"zz"); }, u"r.zz not exist!"},
        {[&] { root->Child(u"b")->Child(u"x"); }, u"r.b.x not exist!"},
    };
    for (const auto& c : cases) {
        try {
            c.lookup();
            // Reached only when the lookup returned normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no exception for " << plat::Narrow(c.message);
        } catch (const CSimpleXmlException& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

TEST(SimpleXml, NameValueVariantAddressesNodesByNameAttribute) {
    CBqamlParser parser;
    ASSERT_TRUE(parser.Parse(std::string_view(
        R"(<r><i name="Result" value="0" other="x"/><i name="List"><j name="n" value="5"/></i><k value="7"/></r>)")));
    CSimpleXmlNode* root = parser.GetRoot();
    CSimpleXmlNode* result = root->Child(u"Result");
    EXPECT_EQ(result, root->ChildAt(0));
    EXPECT_EQ(result->GetText(), u"0");
    EXPECT_EQ(result->GetPath(), u"r.Result");
    EXPECT_EQ(result->GetAttribute(u"other"), u"");
    // Even "name" is not found as an attribute: it serves as the node's address and is not in the
    // attribute list.
    EXPECT_EQ(result->GetAttribute(u"name"), u"");
    EXPECT_EQ(root->Child(u"List")->Child(u"n")->GetPath(), u"r.List.n");
    EXPECT_EQ(root->Child(u"k")->GetText(), u"7");  // no name: addressed by its tag
    // The i elements have a name attribute, which replaces their tag in lookups.
    EXPECT_EQ(root->FindChild(u"i"), nullptr);
    try {
        root->Child(u"List")->Child(u"m");
        ADD_FAILURE() << "no exception";
    } catch (const CSimpleXmlException& e) {
        // The path is built from name attributes too: "List" appears, not the tag i.
        EXPECT_EQ(e.GetMessage(), u"r.List.m not exist!");
    }
}

TEST(SimpleXml, DumpWritesTheTreeToStandardOutput) {
    CSimpleXmlParser plain;
    ASSERT_TRUE(plain.Parse(std::string_view(R"(<a x="1"><b>hi</b></a>)")));
    testing::internal::CaptureStdout();
    plain.GetRoot()->Dump(0);
    // The second line is the text of a, which it takes from b; b then prints the same text one tab
    // deeper.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<a x=\"1\">\nhi\n\t<b>\n\thi\n\t</b>\n</a>\n");

    CBqamlParser named;
    ASSERT_TRUE(named.Parse(std::string_view(R"(<r><i name="Result" value="0"/><j/></r>)")));
    testing::internal::CaptureStdout();
    named.GetRoot()->Dump(1);
    // The starting indent of 1 shifts every line by one tab. Elements without children close
    // themselves, and the text "0" appears only as the value attribute.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t<r>\n\t\t<i name=\"Result\" value=\"0\"/>\n\t\t<j/>\n\t</r>\n");
}

TEST(SimpleXml, EachParseReplacesTheLastTree) {
    CSimpleXmlParser parser;
    ASSERT_TRUE(parser.Parse(std::string_view("<a/>")));
    ASSERT_TRUE(parser.Parse(std::string_view("<b/>")));
    EXPECT_EQ(parser.GetRoot()->GetName(), u"b");
    EXPECT_FALSE(parser.Parse(std::string_view("<c>")));
    // The failed parse also discards the tree of the successful one before it.
    EXPECT_EQ(parser.GetRoot(), nullptr);
}

}  // namespace
