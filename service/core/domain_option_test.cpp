/*
 * Pins down how the domain is cut out of a command line and how arguments are joined into one.
 */
#include "service/core/domain_option.h"

#include <gtest/gtest.h>

namespace {

// The option is 8 units long: after 1990 others it ends at 1998, leaving two for the domain, but
// after 1993 only 7 of its units fit, so it isn't found.
TEST(DomainOptionTest, DomainRunsToTheFirstBlankWithinTheFirst2000Characters) {
    struct Case {
        std::u16string line;
        std::u16string domain;
    } cases[] = {
        {u"", u"default"},
        {u"-other", u"default"},
        {u"-domain:0000abcd_3", u"0000abcd_3"},
        {u"-domain:a b", u"a"},
        {u"-x -domain:\"quoted\" -y", u"\"quoted\""},
        {u"-domain:", u""},
        {u"-domain:first -domain:second", u"first"},
        {std::u16string(1990, u'x') + u"-domain:cut", u"cu"},  // the search ends at 2000 units
        {std::u16string(1993, u'x') + u"-domain:late", u"default"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDomainOption(c.line), c.domain) << c.line.size();
}

TEST(DomainOptionTest, ArgumentsJoinWithBlanks) {
    // The last argument is two UTF-8 bytes that must become one UTF-16 unit.
    const char* argv[] = {"/opt/Quorhost", "-domain:a", "b", "\xC3\xA9"};
    EXPECT_EQ(JoinArguments(4, argv), u"-domain:a b \u00e9");
    EXPECT_EQ(JoinArguments(1, argv), u"");
}

}  // namespace
