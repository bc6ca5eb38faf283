// The note escapes, the clan block, JSON string escaping, the name hash and the half-width mapping.
#include "client/note_text.h"

#include <gtest/gtest.h>

#include "client/half_width.h"

namespace {

TEST(NoteText, EscapeRoundTrip) {
    EXPECT_EQ(EscapeNoteText(u"a<b&c"), u"a&lt;b&amp;c");
    EXPECT_EQ(UnescapeNoteText(u"a&lt;b&amp;c"), u"a<b&c");
    // Entities first, then the backslash: the order decides what a text that already looks escaped becomes.
    for (const std::u16string text : {u"", u"plain", u"&amp; <x> \\n &lt; \\\\", u"&&<<>>\\"}) {
        EXPECT_EQ(UnescapeNoteText(EscapeNoteText(text)), text);
    }
    EXPECT_EQ(EscapeNoteText(u"&lt;\\"), u"&amp;lt;\\\\");
}

TEST(NoteText, ClanBlock) {
    EXPECT_EQ(FormatClanInfoText(u"hello there"), u"hello there");
    EXPECT_EQ(FormatClanInfoText(u"hi%$#@!no separator"), u"hi");
    EXPECT_EQ(FormatClanInfoText(u"hi%$#@!Tigers$#%12$#%Kim$#%30$#%4$#%2"),
              u"hi\r\n\r\n* [Tigers] 클랜정보\r\n레벨   : 12\r\n마스터 : Kim\r\n승     : 30\r\n패     : 4\r\n불참   : 2");
    // The last field keeps the rest; fields a short block lacks are empty.
    EXPECT_EQ(FormatClanInfoText(u"%$#@!A$#%1$#%M$#%2$#%3$#%4$#%extra"),
              u"\r\n\r\n* [A] 클랜정보\r\n레벨   : 1\r\n마스터 : M\r\n승     : 2\r\n패     : 3\r\n불참   : 4$#%extra");
    EXPECT_EQ(FormatClanInfoText(u"%$#@!A$#%1"),
              u"\r\n\r\n* [A] 클랜정보\r\n레벨   : 1\r\n마스터 : \r\n승     : \r\n패     : \r\n불참   : ");
}

TEST(NoteText, JsonEscapesEveryControlCharacter) {
    std::u16string out = u"[";
    EXPECT_EQ(EscapeJsonText(u"q\"b\\\b\t\n\f\r\x01\x1f\x7f", out), 1);
    EXPECT_EQ(out, u"[q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f");
    EXPECT_EQ(EscapeJsonText(nullptr, out), 0);
    EXPECT_EQ(out, u"[q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f");
}

TEST(NoteText, NameHash) {
    // a = 103, then a = a * 9 + byte (mod 256) over the UTF-16LE bytes of "ab": 0x61 0x00 0x62 0x00.
    uint8_t a = 103;
    for (uint8_t byte : {0x61, 0x00, 0x62, 0x00}) a = static_cast<uint8_t>(a * 9 + byte);
    EXPECT_EQ(NameHash(u"ab"), a & 0x7F);
    EXPECT_EQ(NameHash(u"KimLee"), NameHash(u"kimlee"));
    EXPECT_NE(NameHash(u"kimlee"), NameHash(u"kimlef"));
    EXPECT_EQ(NameHash(std::u16string(255, u'x') + u"tail"), NameHash(std::u16string(255, u'x')));
}

TEST(HalfWidth, Mapping) {
    struct Case {
        std::u16string in, out;
    };
    for (const Case& c : {
             Case{u"ＡＢＣｘｙｚ０１９！～", u"ABCxyz019!~"},
             Case{u"kim\u3000lee", u"kim lee"},
             Case{u"アイウヲンー", u"\uFF71\uFF72\uFF73\uFF66\uFF9D\uFF70"},
             Case{u"ァッ。「」", u"\uFF67\uFF6F\uFF61\uFF62\uFF63"},
             Case{u"ㄱㅎㅏㅗㅣ", u"\uFFA1\uFFBE\uFFC2\uFFCC\uFFDC"},
             Case{u"￥￦", u"\u00A5\u20A9"},
             Case{u"ひらがな漢字abc", u"ひらがな漢字abc"},
             Case{u"", u""},
             // A voiced katakana needs two units: the mapping does not fit and the text stays.
             Case{u"ＡガＢ", u"ＡガＢ"},
         }) {
        EXPECT_EQ(ToHalfWidth(c.in), c.out);
    }
}

}  // namespace
