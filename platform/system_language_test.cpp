/*
 * Checks the locale-name parser against a table of names, then the order in which the environment
 * variables are consulted by setting and removing them step by step.
 */
#include "platform/system_language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(SystemLanguage, PrimaryLanguageOfLocaleNames) {
    struct Case {
        const char* locale;
        uint16_t primary;
    } cases[] = {
        {"de_DE.UTF-8", 0x07}, {"tr_TR", 0x1F}, {"zh_CN.GB18030", 0x04}, {"it", 0x10}, {"ko_KR.eucKR", 0x12},
        {"pl_PL@euro", 0x15}, {"EN_us", 0x09},  {"C", 0x00},             {"POSIX", 0x00}, {"", 0x00},
        {"xx_YY", 0x00},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::PrimaryLangId(plat::LangIdFromLocaleName(c.locale)), c.primary) << c.locale;
    // Compares the whole identifier, since PrimaryLangId in the loop above masks off the
    // sub-language bits.
    EXPECT_EQ(plat::LangIdFromLocaleName("de_DE"), 0x0407);
}

// The environment is this test process's own (each test runs in a process of its own).
TEST(SystemLanguage, EnvironmentOrderIsAllThenMessagesThenLang) {
    ::setenv("LANG", "tr_TR.UTF-8", 1);
    ::setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
    ::setenv("LC_ALL", "", 1);  // empty counts as unset
    // LC_MESSAGES answers with German although LANG names Turkish.
    EXPECT_EQ(plat::PrimaryLangId(plat::SystemDefaultLangID()), 0x07);
    ::setenv("LC_ALL", "pl_PL", 1);
    EXPECT_EQ(plat::PrimaryLangId(plat::SystemDefaultLangID()), 0x15);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    // With the other two removed, LANG is the one left to answer.
    EXPECT_EQ(plat::PrimaryLangId(plat::SystemDefaultLangID()), 0x1F);
}

}  // namespace
