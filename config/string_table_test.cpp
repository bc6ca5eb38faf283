/*
 * Checks which language a locale and region select, what a fill writes, and that reads stay whole
 * while the pair changes. The selection and text tests load private tables through LoadForLocale
 * and look at them with Read, which never refills. The last two tests use the process's table
 * through Message and only change the current pair, leaving the refill to the reader.
 */
#include "config/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/config_testing.h"
#include "config/placeholder_testing.h"

namespace {

class StringTableTest : public qtest::ConfigTest {
protected:
    // A table of its own, so the process's table and its fills stay out of the way.
    std::unique_ptr<CStringTable> FilledWith(uint32_t locale, int32_t region) {
        auto table = std::make_unique<CStringTable>();
        // The current locale is set to 0x200 whichever one is asked for, so the language can come
        // only from the argument or the region.
        SetPair(0x200, region);
        table->LoadForLocale(locale);
        return table;
    }
};

// One locale for each language but Turkish, which region 603 alone selects; 0x200 has no case and
// stands for the English default.
constexpr uint32_t kLanguageLocales[] = {0x001, 0x100, 0x101, 0x102, 0x103, 0x104, 0x106, 0x301, 0x400, 0x200};
const std::u16string kEnglish0 = u"You have signed in to messenger on another computer. Click here to sign in again.";
const std::u16string kEnglish17 = u"You cannot create more groups.";
const std::u16string kEnglish38 = u"%1!s! get %2!d! value. (1-%3!d!)";

TEST_F(StringTableTest, FillsTheWrittenSlotsOnly) {
    CStringTable table;
    for (size_t slot = 0; slot < CStringTable::kSlotCount; ++slot) EXPECT_EQ(table.Read(slot), u"") << slot;

    // 0x001 is the current locale while 0x200 is loaded: English texts prove that the argument
    // decides, not the current locale.
    SetPair(0x001, 0);
    table.LoadForLocale(0x200);
    EXPECT_EQ(table.Read(0), kEnglish0);
    EXPECT_EQ(table.Read(17), kEnglish17);
    EXPECT_EQ(table.Read(38), kEnglish38);
    for (size_t slot = 0; slot < CStringTable::kSlotCount; ++slot) {
        EXPECT_EQ(table.Read(slot).empty(), slot >= 14 && slot <= 16) << slot;
    }
    // A second fill replaces the texts; simplified Chinese writes 27 to 32 empty.
    table.LoadForLocale(0x101);
    // The table held English in 27 to 32, so these slots read empty only because the second fill
    // cleared them.
    for (size_t slot = 0; slot < CStringTable::kSlotCount; ++slot) {
        EXPECT_EQ(table.Read(slot).empty(), (slot >= 14 && slot <= 16) || (slot >= 27 && slot <= 32)) << slot;
    }
    EXPECT_NE(table.Read(0), kEnglish0);
    EXPECT_EQ(table.Read(CStringTable::kSlotCount), u"");
}

// Slot 0 of one table per language is the yardstick; the cases then try further locale ids and
// regions against it.
TEST_F(StringTableTest, LanguageSelection) {
    const std::u16string english = FilledWith(0x200, 0)->Read(0);
    const std::u16string korean = FilledWith(0x001, 0)->Read(0);
    const std::u16string vietnamese = FilledWith(0x104, 0)->Read(0);
    const std::u16string turkish = FilledWith(0x200, 603)->Read(0);
    const std::u16string thai = FilledWith(0x103, 0)->Read(0);
    const std::u16string simplified = FilledWith(0x101, 0)->Read(0);
    const std::u16string traditional = FilledWith(0x102, 0)->Read(0);
    const std::u16string indonesian = FilledWith(0x106, 0)->Read(0);
    const std::u16string russian = FilledWith(0x301, 0)->Read(0);
    struct Case {
        uint32_t locale;
        int32_t region;
        const std::u16string& slot0;
    };
    // 0x300 appears with two regions: 600 falls through to English, 603 gives Turkish. Region 603
    // also overrides 0x001 and 0x104, which have languages of their own.
    const Case cases[] = {
        {0x10B, 0, english},    {0x105, 0, english},     {0x10A, 0, english},    {0x300, 600, english},
        {0x300, 603, turkish},  {0x001, 603, turkish},   {0x104, 603, turkish},  {0x104, 0, vietnamese},
        {0x109, 0, thai},       {0x10D, 0, thai},        {0x107, 0, simplified}, {0x10C, 0, traditional},
        {0x108, 0, indonesian}, {0x302, 0, russian},     {0x001, 0, korean},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilledWith(c.locale, c.region)->Read(0), c.slot0) << std::hex << c.locale << std::dec << "/" << c.region;
    }
    const std::u16string languages[] = {english, korean, vietnamese, turkish, thai, simplified, traditional, indonesian, russian,
                                        FilledWith(0x100, 0)->Read(0), FilledWith(0x400, 0)->Read(0)};
    // The matches above prove a language only if no two share slot 0, so each of the 55 pairs is
    // compared once.
    for (size_t i = 0; i < std::size(languages); ++i) {
        for (size_t j = i + 1; j < std::size(languages); ++j) EXPECT_NE(languages[i], languages[j]) << i << " " << j;
    }
}

TEST_F(StringTableTest, TellingRowsOfTheLanguages) {
    EXPECT_EQ(FilledWith(0x001, 0)->Read(12),
              u"더 이상 친구를 등록하실 수 없습니다. 기존에 등록된 친구를 삭제하고, 친구등록을 해주세요.");
    // Slots 5 and 12 hold the same text in these six languages, so a change to one row must be
    // made to the other as well.
    for (uint32_t locale : {0x200u, 0x100u, 0x101u, 0x102u, 0x103u, 0x400u}) {
        auto table = FilledWith(locale, 0);
        EXPECT_EQ(table->Read(12), table->Read(5)) << std::hex << locale;
    }
    auto turkish = FilledWith(0x300, 603);
    EXPECT_EQ(turkish->Read(12), turkish->Read(5));
    EXPECT_NE(turkish->Read(38), kEnglish38);
    EXPECT_NE(FilledWith(0x001, 0)->Read(38), kEnglish38);

    auto english = FilledWith(0x200, 0);
    auto indonesian = FilledWith(0x106, 0);
    for (size_t slot : {36u, 37u, 38u}) EXPECT_EQ(indonesian->Read(slot), english->Read(slot)) << slot;
    EXPECT_NE(indonesian->Read(35), english->Read(35));
    for (uint32_t locale : {0x100u, 0x101u, 0x102u, 0x103u, 0x104u, 0x301u, 0x400u}) {
        EXPECT_EQ(FilledWith(locale, 0)->Read(38), kEnglish38) << std::hex << locale;
    }
}

// Callers pass the English inserts, so a text may use fewer, in any order, never another kind.
TEST_F(StringTableTest, EveryTextFitsItsSlotAndTakesTheEnglishInserts) {
    auto english = FilledWith(0x200, 0);
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    for (uint32_t locale : kLanguageLocales) pairs.emplace_back(locale, 0);
    // Turkish has no locale of its own, so it joins through the region.
    pairs.emplace_back(0x200, 603);
    for (auto [locale, region] : pairs) {
        auto table = FilledWith(locale, region);
        for (size_t slot = 0; slot < CStringTable::kSlotCount; ++slot) {
            const std::u16string text = table->Read(slot);
            // A text cut by the fill reads back as 149 units, so the limit here is 148: a text of
            // exactly 149 would fit, but could not be told from a cut one.
            EXPECT_LT(text.size(), CStringTable::kSlotUnits - 1) << std::hex << locale << std::dec << " slot " << slot;
            const auto wanted = qtest::Placeholders(english->Read(slot));
            const auto got = qtest::Placeholders(text);
            // ASSERT rather than EXPECT, since the loop below dereferences got.
            ASSERT_TRUE(got.has_value()) << std::hex << locale << std::dec << " slot " << slot;
            for (const std::string& insert : *got) {
                EXPECT_NE(std::find(wanted->begin(), wanted->end(), insert), wanted->end())
                    << std::hex << locale << std::dec << " slot " << slot << " " << insert;
            }
        }
    }
}

// Nothing else fills the table, so a reader fills it for the pair that is current when it reads.
TEST_F(StringTableTest, MessagesFollowTheCurrentLocaleAndRegion) {
    CStringTable& table = *CStringTable::GetInstance();
    SetPair(0x200, 0);
    EXPECT_EQ(table.Message(17), kEnglish17);
    SetPair(0x001, 0);
    EXPECT_EQ(table.Message(17), u"더 이상 그룹을 만들 수 없습니다.");
    SetPair(0x001, 603);
    EXPECT_EQ(table.Message(17), u"Daha fazla grup oluşturamazsınız.");
    // Neither value selects a language, so the table goes from Turkish back to English.
    SetPair(0x300, 600);
    EXPECT_EQ(table.Message(0), kEnglish0);
    EXPECT_EQ(table.Message(15), u"");
    EXPECT_EQ(table.Message(CStringTable::kSlotCount), u"");
}

// A refill while others read hands every reader one whole text, never a mix of two languages.
TEST_F(StringTableTest, ReadersDuringRefillsGetWholeTexts) {
    CStringTable& table = *CStringTable::GetInstance();
    const std::u16string korean17 = u"더 이상 그룹을 만들 수 없습니다.";
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::u16string text = table.Message(17);
                // Slot 17 must equal one of the two texts in full; the threads only count misses,
                // and the total is checked after they are joined.
                if (text != kEnglish17 && text != korean17) ++torn;
            }
        });
    }
    // Even turns set English and odd ones Korean, with region 0 throughout, so a reader that sees
    // a new locale refills the shared table while others read.
    for (int i = 0; i < 2000; ++i) SetPair(i % 2 == 0 ? 0x200 : 0x001, 0);
    stop = true;
    // The readers hold references to this function's locals, so they must end before it returns;
    // destroying an unjoined thread would also terminate the program.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
