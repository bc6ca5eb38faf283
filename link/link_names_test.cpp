#include "link/link_names.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkNamesTest, ObjectNamesCarryTheDomain) {
    const LinkNames names(u"0000abcd_3");
    EXPECT_EQ(names.globalLock, u"_QUORLINK_Global_Lock_0000abcd_3_");
    EXPECT_EQ(names.funcCallEvent, u"_QUORLINK_FuncCall_Event_0000abcd_3_");
    EXPECT_EQ(names.replyEvent, u"_QUORLINK_Reply_Event_0000abcd_3_");
    EXPECT_EQ(names.eventNotifyEvent, u"_QUORLINK_EventNotify_Event_0000abcd_3_");
    EXPECT_EQ(names.eventNotifyLock, u"_QUORLINK_EventNotify_Lock_0000abcd_3_");
    EXPECT_EQ(names.sharedInfo, u"Global\\_BrastelMessengerNewSI_0000abcd_3_");
    EXPECT_EQ(std::u16string(kPatchEventName), u"_QUORLINK_Patch_Event_");
}

TEST(LinkNamesTest, DomainLengthsAndBlanks) {
    struct Case {
        std::u16string domain;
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
        EXPECT_EQ(CheckCallerDomain(c.domain), c.caller) << c.domain.size();
        EXPECT_EQ(CheckServiceDomain(c.domain), c.service) << c.domain.size();
    }
    EXPECT_STREQ(DomainCheckText(DomainCheck::TooLong), "the domain is longer than 1023 characters");
}

}  // namespace
