/*
 * Checks the built-in language tables in two ways. Some tests fetch tables by language key and
 * compare their ids, placeholders and texts with the English table of key 0x200. The others set
 * the current locale and region and go through GetString, which turns the pair into a key, the key
 * into a table and the id into a text. The string manager and the locale manager are shared by the
 * whole process, so a pair that is set stays in force until the next SetPair or the fixture's
 * TearDown.
 */
#include "config/client_string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/config_testing.h"
#include "config/placeholder_testing.h"
#include "platform/text.h"

namespace {

using ClientString::CStringManagerImpl;

class ClientStringTest : public qtest::ConfigTest {
protected:
    static const CStringManagerImpl& Strings() { return *CStringManagerImpl::GetInstance(); }
    // Turns a null result into the visible text "<null>", so that expected rows can name a missing
    // text; building a string from a null pointer would be undefined.
    std::u16string Text(uint32_t id) const {
        const char16_t* text = Strings().GetString(id);
        return text == nullptr ? u"<null>" : std::u16string(text);
    }
};

// The 61 ids of the English table, which the first test holds to this count. The gaps are ids
// without a text, such as 5. An id added to the tables has to be added here too.
constexpr uint32_t kAllIds[] = {1,   2,   3,   4,   11,  12,  21,  22,  23,  24,  25,  31,  32,  33,  34, 35,
                                36,  37,  38,  39,  40,  51,  52,  53,  54,  61,  71,  72,  80,  81,  82, 83,
                                84,  85,  86,  87,  88,  89,  90,  91,  92,  101, 102, 103, 104, 105, 106, 107,
                                108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120};

// The twenty keys the manager registers; several share a table, such as 0x102 and 0x10C. The last
// is region 603 (0x25B) combined with 0xF0000000.
constexpr uint32_t kAllKeys[] = {0x001, 0x100, 0x102, 0x10C, 0x101, 0x107, 0x103, 0x109, 0x10D, 0x104,
                                 0x10B, 0x200, 0x400, 0x300, 0x301, 0x302, 0x105, 0x106, 0x108, 0xF000025B};

// A caller passes exactly the English text's arguments, so a translation that adds a conversion or
// changes its kind would read past them or print a number as a text.
TEST_F(ClientStringTest, EveryTextsPlaceholdersLeadTheEnglishOnes) {
    const ClientString::LanguageTable* english = Strings().TableOfKey(0x200);
    ASSERT_NE(english, nullptr);
    ASSERT_EQ(english->size(), std::size(kAllIds));
    for (uint32_t key : kAllKeys) {
        const ClientString::LanguageTable* table = Strings().TableOfKey(key);
        ASSERT_NE(table, nullptr) << std::hex << key;
        for (const auto& [id, text] : *table) {
            // A translation may lack ids but not add any; this also keeps the at() below from
            // throwing.
            ASSERT_TRUE(english->contains(id)) << std::hex << key << std::dec << " id " << id;
            const auto wanted = qtest::Placeholders(english->at(id));
            const auto got = qtest::Placeholders(text);
            ASSERT_TRUE(got.has_value()) << std::hex << key << std::dec << " id " << id << ": a stray %";
            // Fewer placeholders are fine, since a formatter ignores surplus arguments. English id
            // 24 has a single %d, so a translation may use that %d or leave it out, but not add a
            // second placeholder.
            ASSERT_LE(got->size(), wanted->size()) << std::hex << key << std::dec << " id " << id;
            for (size_t i = 0; i < got->size(); ++i) {
                // Compared position by position, because arguments are matched to placeholders by
                // order.
                EXPECT_EQ((*got)[i], (*wanted)[i]) << std::hex << key << std::dec << " id " << id << " #" << i;
            }
        }
    }
}

TEST_F(ClientStringTest, TablesHoldTheirIds) {
    struct Case {
        uint32_t key;
        std::vector<uint32_t> missing;
    };
    // Id 92, the eighteen ids 101 to 118, and 120: 20 missing, so 41 of the 61 remain. Id 119 is
    // present.
    std::vector<uint32_t> thaiMissing = {92};
    for (uint32_t id = 101; id <= 118; ++id) thaiMissing.push_back(id);
    thaiMissing.push_back(120);
    const std::vector<Case> cases = {
        {0x001, {}},         {0x100, {}},         {0x102, {}}, {0x101, {}},
        {0x103, thaiMissing}, {0x109, thaiMissing}, {0x10D, thaiMissing},
        {0x104, {92, 114, 115, 116, 117, 118}},   {0x10B, {92, 114, 115, 116, 117, 118}},
        {0x400, {}},         {0x300, {}},         {0x301, {}}, {0x105, {}}, {0x106, {}}, {0xF000025B, {}},
    };
    for (const Case& c : cases) {
        const ClientString::LanguageTable* table = Strings().TableOfKey(c.key);
        ASSERT_NE(table, nullptr);
        for (uint32_t id : kAllIds) {
            const bool wanted = std::find(c.missing.begin(), c.missing.end(), id) == c.missing.end();
            EXPECT_EQ(table->contains(id), wanted) << std::hex << c.key << std::dec << " id " << id;
        }
        // The loop above looks only at known ids; the size also catches a table holding an id
        // outside kAllIds.
        EXPECT_EQ(table->size(), std::size(kAllIds) - c.missing.size()) << std::hex << c.key;
    }
}

// The tables that keep English texts for some ids keep exactly these (data, not a run-time fallback).
TEST_F(ClientStringTest, EnglishTextsWhereTheTablesKeepThem) {
    struct Case {
        uint32_t key;
        std::vector<uint32_t> ids;
    };
    // Key 0x300 is filled from the same English rows as 0x200, so its ids are a sample of the
    // whole table.
    const Case cases[] = {
        {0x103, {1, 2, 3, 4, 119}},
        {0x104, {1, 2, 119, 120}},
        {0x400, {1, 2, 119, 120}},
        {0x106, {1, 2, 3, 4, 11, 12, 119, 120}},
        {0x301, {92, 101, 114, 115, 116, 117, 118, 119, 120}},
        {0x100, {92, 114, 115, 116, 117, 118, 119, 120}},
        {0x102, {72, 84, 85, 86, 87, 88, 89, 90, 91, 92, 101, 114, 115, 116, 117, 118, 120}},
        {0x101, {72, 84, 85, 86, 87, 88, 89, 90, 91, 92, 101, 114, 115, 116, 117, 118, 119, 120}},
        {0xF000025B, {119}},
        {0x300, {1, 2, 3, 4, 11, 12, 21, 24, 71, 87, 120}},
    };
    const ClientString::LanguageTable* english = Strings().TableOfKey(0x200);
    ASSERT_NE(english, nullptr);
    for (const Case& c : cases) {
        const ClientString::LanguageTable* table = Strings().TableOfKey(c.key);
        ASSERT_NE(table, nullptr);
        for (uint32_t id : c.ids) {
            ASSERT_TRUE(table->contains(id));
            // The string on one side makes this compare characters. Two bare pointers would
            // compare addresses, which may differ between tables for equal texts.
            EXPECT_EQ(std::u16string(table->at(id)), english->at(id)) << std::hex << c.key << std::dec << " id " << id;
        }
    }
    // Where the variant of 0x105 differs.
    const ClientString::LanguageTable* variant = Strings().TableOfKey(0x105);
    ASSERT_NE(variant, nullptr);
    // The variant's own rows are inserted first and inserts never replace, so the English rows
    // only fill the remaining ids. Counting the texts that differ shows that its own rows won; id
    // 87 is one of them.
    int differing = 0;
    for (const auto& [id, text] : *variant) differing += std::u16string(text) != english->at(id) ? 1 : 0;
    EXPECT_EQ(differing, 7);
}

TEST_F(ClientStringTest, KeySelection) {
    struct Case {
        uint32_t locale;
        int32_t region;
        uint32_t id;
        std::u16string text;
    };
    // Region 603 is tested before the locale: 0x10A has no table, yet gives Turkish with region
    // 603 and null with region 0. The other nulls come from ids a table lacks (101 under 0x103, 5
    // under 0x200) or from an unknown key (0x500).
    const Case cases[] = {
        {0x200, 0, 1, u"Offline"},
        {0x200, 0, 24, u"The chat room capacity has been changed to %d users."},
        {0x300, 603, 1, u"Çevrimdışı"},
        {0x300, 600, 1, u"Offline"},
        {0x300, 600, 3, u"Away"},
        {0x001, 603, 4, u"Meşgul"},  // region 603 wins whatever the locale
        {0x10A, 603, 12, u"Özel"},
        {0x105, 0, 87, u"Invitations rejected"},
        {0x105, 0, 86, u"User not found"},  // the variant's other texts are English
        {0x200, 0, 87, u"In denial of invitations"},
        {0x001, 0, 3, u"자리비움"},
        {0x100, 0, 4, u"取り込み中"},
        {0x10C, 0, 2, u"線上"},
        {0x107, 0, 1, u"脱机"},
        {0x10B, 0, 3, u"Hiện không ngồi ở máy"},
        {0x400, 0, 12, u"Particular"},
        {0x302, 0, 11, u"Доступен"},
        {0x108, 0, 3, u"Away"},
        {0x10D, 0, 11, u"เปิดเผย"},
        {0x103, 0, 101, u"<null>"},
        {0x104, 0, 114, u"<null>"},
        {0x10A, 0, 1, u"<null>"},
        {0x500, 0, 2, u"<null>"},
        {0x200, 0, 0, u"<null>"},
        {0x200, 0, 5, u"<null>"},
        {0xF000025B, 603, 121, u"<null>"},
    };
    for (const Case& c : cases) {
        SetPair(c.locale, c.region);
        EXPECT_EQ(Text(c.id), c.text) << std::hex << c.locale << std::dec << "/" << c.region << " id " << c.id;
    }
}

TEST_F(ClientStringTest, TheSameTextEveryTimeFromAnyThread) {
    SetPair(0x200, 0);
    // The pointer is kept, not a copy of the text, so the next check proves that a repeated lookup
    // returns the same stored text.
    const char16_t* first = Strings().GetString(31);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Strings().GetString(31), first);

    // Sized before the threads start and not resized after, so the references they hold stay
    // valid; each thread writes a slot of its own and needs no lock.
    std::vector<const CStringManagerImpl*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = CStringManagerImpl::GetInstance(); });
    // The slots may be read only after the joins, which make the threads' writes visible here.
    for (auto& thread : threads) thread.join();
    for (const CStringManagerImpl* instance : seen) EXPECT_EQ(instance, &Strings());
}

}  // namespace
