/*
 * Checks the filtered-word table through its public calls alone, on tables written into a stream
 * in memory, and then the same table inside the service. The helpers turn a plain description into
 * a sealed stream and hand it to the loader, so each case names only its ids and words and judges
 * the result by what gets masked. The last test takes the longer way: a sealed file at the
 * service's own path, an explicit load, then the service's wrappers and the call handler over that
 * one table.
 */
#include "service/core/word_filter_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "infra/smart_stream.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "service/core/zt_client.h"

namespace {

// Ids and lists are counted apart, so a case can hold more ids than lists; the default format lets
// a case name only what it varies.
struct Table {
    uint32_t format = CWordFilterTable::kFormat;
    std::vector<uint32_t> ids;
    std::vector<std::vector<std::u16string>> lists;
};

// Both counts are taken from the vectors, so the stream always holds what it announces; the cases
// that need a false count write their words by hand.
void WriteTable(COSmartStream& out, const Table& table) {
    out.WriteDWord(table.format);
    out.WriteDWord(uint32_t(table.ids.size()));
    for (uint32_t id : table.ids) out.WriteDWord(id);
    out.WriteDWord(uint32_t(table.lists.size()));
    for (const auto& list : table.lists) {
        out.WriteDWord(uint32_t(list.size()));
        for (const auto& word : list) out.WriteString(word);
    }
}

// Opens what `write` puts into a stream as the table's loader reads it.
template <class Write>
bool LoadInto(CWordFilterTable& filter, Write write) {
    COSmartStream out;
    write(out);
    // False can also mean that sealing or opening failed, not just that the loader turned the
    // table down.
    if (!out.Seal(true, false, false, 1)) return false;
    CISmartStream in;
    if (!in.Open(out.GetSealedBuffer(), out.GetSealedLength())) return false;
    return filter.Load(in);
}

bool Load(CWordFilterTable& filter, const Table& table) {
    return LoadInto(filter, [&](COSmartStream& out) { WriteTable(out, table); });
}

TEST(WordFilterTableTest, ACategoryFindsTheFirstIdOfItselfOrItsFamily) {
    const struct {
        uint32_t category;
        std::vector<uint32_t> ids;
        const char16_t* masked;  // of the text "one two"
    } cases[] = {
        {0x10002, {0x10001}, u"*** two"},             // high half 1: the family is 0x10001
        {0x20005, {0x20000}, u"*** two"},             // else the low half cleared
        {0x20005, {0x20005, 0x20000}, u"*** two"},    // the first match wins
        {0x20005, {0x20000, 0x20005}, u"*** two"},    // ... whichever of the two it is
        {0x20005, {0x30000, 0x20005}, u"one ***"},
        {0x20005, {0x20006}, u"one two"},             // a sibling variant is no family
        {0x20005, {0x30000, 0x40000, 0x20000}, u"one two"},  // an id without a list has no words
    };
    for (const auto& c : cases) {
        CWordFilterTable filter;
        // The lists are the same in every case, so the masked word tells which id was chosen:
        // category 0x20005 against {0x30000, 0x20005} matches at index 1, takes list 1 and masks
        // "two".
        ASSERT_TRUE(Load(filter, {.ids = c.ids, .lists = {{u"one"}, {u"two"}}}));
        EXPECT_EQ(filter.Mask(u"one two", c.category), c.masked) << std::hex << c.category;
        EXPECT_EQ(filter.Contains(u"one two", c.category), std::u16string(c.masked) != u"one two");
    }
}

TEST(WordFilterTableTest, MaskingGoesWordByWordOverTheTextAsEarlierWordsLeftIt) {
    const struct {
        std::vector<std::u16string> words;
        const char16_t* text;
        const char16_t* masked;
        bool contains;
    } cases[] = {
        {{u"aa"}, u"aaaa", u"****", true},
        {{u"aa"}, u"aaa", u"**a", true},             // the search resumes after an occurrence
        {{u"ab", u"bc"}, u"abc", u"**c", true},      // bc no longer occurs once ab is masked
        {{u"bc", u"ab"}, u"abc", u"a**", true},
        {{u"Bad"}, u"bad BAD Bad", u"bad BAD ***", true},  // case-sensitive
        {{u"Bad"}, u"bad", u"bad", false},
        {{u"", u"x"}, u"axb", u"a*b", true},         // an empty word matches nothing and does not hang
        {{u"나쁜"}, u"아주 나쁜 말", u"아주 ** 말", true},
        {{u"x"}, u"", u"", false},
    };
    for (const auto& c : cases) {
        CWordFilterTable filter;
        // Category 7 finds its list by equality; its family would be 0, as 7 has no high half.
        ASSERT_TRUE(Load(filter, {.ids = {7}, .lists = {c.words}}));
        EXPECT_EQ(filter.Mask(c.text, 7), c.masked) << plat::Narrow(c.text);
        EXPECT_EQ(filter.Contains(c.text, 7), c.contains) << plat::Narrow(c.text);
    }
}

TEST(WordFilterTableTest, AStreamThatIsNotAWholeTableOfFormat2LeavesTheOldTable) {
    CWordFilterTable filter;
    // The old table uses the same id as the broken streams, so a partly loaded one would show up
    // under category 7.
    ASSERT_TRUE(Load(filter, {.ids = {7}, .lists = {{u"old"}}}));
    const struct {
        const char* what;
        void (*write)(COSmartStream&);
    } cases[] = {
        {"format 3", [](COSmartStream& out) { WriteTable(out, {.format = 3, .ids = {7}, .lists = {{u"new"}}}); }},
        {"empty", [](COSmartStream& out) { out.WriteByte(0); }},
        {"ids cut short",
         [](COSmartStream& out) {
             out.WriteDWord(2);
             // Three ids are announced and one follows.
             out.WriteDWord(3);
             out.WriteDWord(7);
         }},
        {"a count beyond the bytes",
         [](COSmartStream& out) {
             out.WriteDWord(2);
             // Room for this many ids of four bytes would come to about 16 GB, while a single id
             // follows.
             out.WriteDWord(0xFFFFFFFF);
             out.WriteDWord(7);
         }},
        {"a word cut short",
         [](COSmartStream& out) {
             out.WriteDWord(2);
             out.WriteDWord(1);
             out.WriteDWord(7);
             out.WriteDWord(1);
             // Two words are announced and one is written, so the load fails only after the id and
             // a whole word have been read.
             out.WriteDWord(2);
             out.WriteString(u"new");
         }},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(LoadInto(filter, c.write)) << c.what;
        // Proves both halves at once: "old" is still masked and "new" has not slipped in.
        EXPECT_EQ(filter.Mask(u"old new", 7), u"*** new") << c.what;
    }
    // The checks above have already looked up category 7, so a list remembered from then must not
    // outlive the table it belongs to.
    ASSERT_TRUE(Load(filter, {.ids = {7}, .lists = {{u"new"}}}));  // a good one replaces the table whole
    EXPECT_EQ(filter.Mask(u"old new", 7), u"old ***");
    filter.Clear();
    EXPECT_FALSE(filter.Contains(u"new", 7));
}

TEST(WordFilterTableTest, WordsAreCutTo1023Units) {
    CWordFilterTable filter;
    const std::u16string word(1100, u'w');
    ASSERT_TRUE(Load(filter, {.ids = {7}, .lists = {{word}}}));
    // The two lengths together pin the cut: 1023 units contain the stored word and 1022 do not, so
    // it is exactly 1023 long.
    EXPECT_TRUE(filter.Contains(std::u16string(1023, u'w'), 7));
    EXPECT_FALSE(filter.Contains(std::u16string(1022, u'w'), 7));
}

class ServiceWordFilterTest : public qtest::IsolatedTest {};

TEST_F(ServiceWordFilterTest, TheCachedTableServesTheWrappersAndCall0x8018) {
    CZTClient service;
    COSmartStream out;
    // The nickname check has to reach the first id and category 0x20003 the second, through its
    // family 0x20000; each list holds a word the other lacks, so a mix-up shows.
    WriteTable(out, {.ids = {0x10020000, 0x20000}, .lists = {{u"nick"}, {u"bad"}}});
    ASSERT_TRUE(out.Seal(true, true, true, 0));
    ASSERT_TRUE(WriteSealedFile(plat::Narrow(service.wordFilterPath()), out));
    const std::string path = plat::Narrow(service.wordFilterPath());  // in the shared folder
    EXPECT_EQ(path.rfind(root(), 0), 0u) << path;
    EXPECT_TRUE(path.ends_with("/rwdata2.bin")) << path;
    // The file is already in place here, so this shows that constructing the service does not read
    // it.
    EXPECT_FALSE(service.HasRestrictedWord(0x20003, u"so bad"));  // empty until loaded
    ASSERT_TRUE(service.LoadWordFilter());

    EXPECT_TRUE(service.HasRestrictedNickname(u"a nick"));
    EXPECT_FALSE(service.HasRestrictedNickname(u"so bad"));
    EXPECT_FALSE(service.HasRestrictedNickname(nullptr));
    EXPECT_TRUE(service.HasRestrictedWord(0x20003, u"so bad"));
    EXPECT_EQ(service.MaskRestrictedWords(0x20003, u"so bad"), u"so ***");
    EXPECT_EQ(service.MaskRestrictedWords(0x20003, nullptr), u"");

    const struct {
        uint32_t kind;
        const char16_t* text;
        // The two differ: "so good" has no match yet still answers 1, while an empty text answers
        // 0 for both.
        uint32_t found, result;
        const char16_t* textAfter;
    } cases[] = {
        {kRestrictedWordsTest, u"so bad", 1, 1, u"so bad"},
        {kRestrictedWordsMask, u"so bad", 1, 1, u"so ***"},
        {kRestrictedWordsMask, u"so good", 0, 1, u"so good"},
        {5, u"so bad", 1, 1, u"so bad"},  // any kind but 2 only tests
        {kRestrictedWordsMask, u"", 0, 0, u""},
    };
    for (const auto& c : cases) {
        CZTRestrictedWordsFunc call(c.kind, 0x20003, c.text);
        // 9 is no expected value, so a handler that left the field alone when nothing matches
        // would fail the 0 cases.
        call.found = 9;
        // The handled flag is 1 even for the empty text, whose reply result is 0.
        EXPECT_EQ(service.OnFunc(call), 1u);
        EXPECT_EQ(call.found, c.found) << plat::Narrow(c.text);
        EXPECT_EQ(call.replyResult, c.result) << plat::Narrow(c.text);
        EXPECT_EQ(call.text.view(), c.textAfter);
    }
}

}  // namespace
