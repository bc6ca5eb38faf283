/*
 * Checks joined lines mainly by splitting them again with SplitCommandLine and comparing the
 * arguments, and refusals by the empty result.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace {

TEST(JoinCommandLine, SplitsBackIntoTheSameArguments) {
    // In the third row `ends\` stays bare, as it has no blank or quote, while `\"` gets three
    // backslashes before its inner quote.
    const std::vector<std::vector<std::u16string>> cases = {
        {u"/opt/game/Engine", u"-windowtitle", u"Halvorn", u"--lc=EN"},
        {u"/opt/my games/Engine", u"two words", u"", u"tab\there"},
        {u"/p", u"say \"hi\"", u"back\\slash", u"ends\\", u"ends\\\\", u"\\\"", u"\"\""},
        {u"/p", u"-Passport", u"-rez evil", u"%s%n"},
    };
    for (const auto& args : cases) {
        const auto line = plat::JoinCommandLine(args);
        ASSERT_TRUE(line);
        EXPECT_EQ(plat::SplitCommandLine(*line), args);
    }
    EXPECT_EQ(*plat::JoinCommandLine({u"/p", u"a b"}), u"/p \"a b\"");
    EXPECT_EQ(*plat::JoinCommandLine({u"/p"}), u"/p");
}

TEST(JoinCommandLine, RefusesWhatCannotBeWritten) {
    EXPECT_FALSE(plat::JoinCommandLine({}));
    EXPECT_FALSE(plat::JoinCommandLine({u""}));
    EXPECT_FALSE(plat::JoinCommandLine({u"/odd \"name"}));
    EXPECT_FALSE(plat::JoinCommandLine({u"\"/odd"}));
    // A quote inside a program without blanks is accepted and stays literal.
    EXPECT_EQ(plat::SplitCommandLine(*plat::JoinCommandLine({u"/odd\"name", u"x"})),
              (std::vector<std::u16string>{u"/odd\"name", u"x"}));
    // The length is passed because construction from the literal alone would stop at the NUL.
    EXPECT_FALSE(plat::JoinCommandLine({u"/p", std::u16string(u"a\0b", 3)}));
}

}  // namespace
