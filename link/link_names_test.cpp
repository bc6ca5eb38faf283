/*
 * Pins the exact strings and limits behind a domain: the object names built from it, the length
 * and blank rules for callers and services, and the user id carried in a user's service domain.
 * All checks work on plain values, so no service needs to run.
 */
#include "link/link_names.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/text.h"

namespace {

TEST(LinkNamesTest, ObjectNamesCarryTheDomain) {
    const LinkNames names(u"0000abcd_3");
    EXPECT_EQ(names.globalLock, u"_QUORLINK_Global_Lock_0000abcd_3_");
    EXPECT_EQ(names.funcCallEvent, u"_QUORLINK_FuncCall_Event_0000abcd_3_");
    EXPECT_EQ(names.replyEvent, u"_QUORLINK_Reply_Event_0000abcd_3_");
    EXPECT_EQ(names.eventNotifyEvent, u"_QUORLINK_EventNotify_Event_0000abcd_3_");
    EXPECT_EQ(names.eventNotifyLock, u"_QUORLINK_EventNotify_Lock_0000abcd_3_");
    EXPECT_EQ(names.sharedInfo, u"Global\\_BrastelMessengerNewSI_0000abcd_3_");
    // Holds no domain, so it does not vary with one.
    EXPECT_EQ(std::u16string(kPatchEventName), u"_QUORLINK_Patch_Event_");
}

TEST(LinkNamesTest, DomainLengthsAndBlanks) {
    struct Case {
        std::u16string domain;
        // The caller's check is the stricter: "default" (7 characters) and a blank fail only
        // there, while 1024 characters fail both.
        DomainCheck caller, service;
    } cases[] = {
        {u"", DomainCheck::Empty, DomainCheck::Empty},
        {u"default", DomainCheck::TooShort, DomainCheck::Ok},
        {u"12345678", DomainCheck::Ok, DomainCheck::Ok},
        {u"with a blank", DomainCheck::HasBlank, DomainCheck::Ok},
        {std::u16string(1023, u'x'), DomainCheck::Ok, DomainCheck::Ok},
        {std::u16string(1024, u'x'), DomainCheck::TooLong, DomainCheck::TooLong},
        {std::u16string(4095, u'x'), DomainCheck::TooLong, DomainCheck::TooLong},
    };
    for (const Case& c : cases) {
        // The size identifies the failing row without printing thousands of characters.
        EXPECT_EQ(CheckCallerDomain(c.domain), c.caller) << c.domain.size();
        EXPECT_EQ(CheckServiceDomain(c.domain), c.service) << c.domain.size();
    }
    // The text spells out the limit, so it must change together with it.
    EXPECT_STREQ(DomainCheckText(DomainCheck::TooLong), "the domain is longer than 1023 characters");
}

// The library names a user's service after the user; the service reads the user back from its
// domain, and finds none in a domain of any other form.
TEST(LinkNamesTest, AUsersServiceDomainNamesThatUserAndNoOtherFormNamesAny) {
    EXPECT_EQ(UserServiceDomain(0x2a, 0), u"0000002a_0");
    // The user prints as unsigned hex even with its top bit set, the region as signed decimal.
    EXPECT_EQ(UserServiceDomain(0xfedcba98, -1), u"fedcba98_-1");
    for (const auto& [user, region] : {std::pair{0x2au, 0}, {0xfedcba98u, -1}, {1u, 7}})
        EXPECT_EQ(UserOfServiceDomain(UserServiceDomain(user, region)), user);
    // In turn: empty, no separator, no region, an uppercase digit, a trailing character, no user
    // at all.
    for (const char16_t* other : {u"", u"0000002a", u"0000002a_", u"0000002A_0", u"0000002a_0x", u"default"})
        EXPECT_EQ(UserOfServiceDomain(other), std::nullopt) << plat::Narrow(std::u16string(other));
}

}  // namespace
