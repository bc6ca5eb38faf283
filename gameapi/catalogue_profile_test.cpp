// Catalogue rows of the own-profile, settings, news, passport and machine operations.
#include <cstring>

#include "calls/configuration.h"
#include "calls/identity.h"
#include "calls/profile.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"

namespace gameapi_test {
namespace {

using C = CZTCOClientObject;

// GetConfigFlagN asks with its mask bit and returns the reply's flag of that bit.
template <uint32_t (*Get)()>
CatalogueRow ConfigFlag(std::string name, uint32_t mask, uint32_t ConfigSettings::*flag) {
    // Getter, mask bit and member pointer must belong to the same flag. Get is a template
    // argument, so the run lambda can call it without capturing anything.
    return Row<CZTGetConfigFunc>(
        std::move(name), [mask](auto& c) { c.mask = mask; },
        [mask, flag](auto& c) {
            c.mask = mask;
            // Writes through the member pointer, so one body serves four flags. Only this flag
            // gets 0x5A, and a getter that read a neighbouring flag would not return it.
            c.*flag = 0x5A;
            c.replyResult = 1;
        },
        [] { EXPECT_EQ(Get(), 0x5Au); });
}

// ChangeConfigFlagN puts its value in its place; the constructor selects only a non-zero one.
template <int (*Change)(uint32_t)>
CatalogueRow ConfigChange(std::string name, uint32_t mask, uint32_t ConfigSettings::*flag, uint32_t value) {
    // The setter is a template argument as in ConfigFlag, but the value is captured because it
    // differs from row to row.
    return Returns<CZTChangeConfigFunc>(
        std::move(name),
        [=](auto& c) {
            // A value of 2 for flag 2 expects kConfigFlag2 in the mask and 2 in flag2. A value of
            // 0 expects neither, so the request goes out with nothing selected; the
            // ChangeConfigFlag1Zero row pins this down.
            if (value) {
                c.mask = mask;
                c.*flag = value;
            }
        },
        [value] { return Change(value); });
}

// A text read into a 1024-char buffer that is returned, or emptied with null returned on failure.
template <class F, char* (*Get)(char*)>
CatalogueRow TextOrNull(std::string name, std::function<void(F&)> request, std::function<void(F&, const char16_t*)> put) {
    // Put is supplied by the row because the call types keep their text in different members,
    // passport or question. Both fillers are stored by value, since the row outlives this
    // function.
    return Row<F>(
        std::move(name), request,
        [put](F& c) {
            // The last character is outside ASCII on purpose: U+00E9 must come out as the two
            // UTF-8 bytes C3 A9, which shows that the text is converted and not merely narrowed.
            put(c, u"text \u00E9");
            c.replyResult = 1;
        },
        [] {
            // The old content must be gone afterwards, so an operation that returned the buffer
            // without writing to it would fail.
            char out[1024] = "old";
            // Compares addresses, not text: on success the operation returns the caller's own
            // buffer.
            EXPECT_EQ(Get(out), out);
            EXPECT_STREQ(out, "text \xC3\xA9");
        });
}

}  // namespace

// Several operations here share a call type and differ only in what they select, so their rows
// check the mask or selector along with the value.
std::vector<CatalogueRow> ProfileRows() {
    return {
        ConfigFlag<&C::GetConfigFlag1>("GetConfigFlag1", kConfigFlag1, &ConfigSettings::flag1),
        ConfigFlag<&C::GetConfigFlag2>("GetConfigFlag2", kConfigFlag2, &ConfigSettings::flag2),
        ConfigFlag<&C::GetConfigFlag3>("GetConfigFlag3", kConfigFlag3, &ConfigSettings::flag3),
        ConfigFlag<&C::GetConfigFlag4>("GetConfigFlag4", kConfigFlag4, &ConfigSettings::flag4),
        Returns<CZTChangeMyInfoFunc>("ChangeMyInfo",
                                     [](auto& c) {
                                         // The bits add up to 0x17, with 0x8 left out. The
                                         // single-field rows below show that 0x1 goes with status,
                                         // 0x2 with word and 0x4 with nickname, which leaves 0x10
                                         // for maskInfo.
                                         c.mask = 0x1 | 0x2 | 0x4 | 0x10;
                                         c.status = 11;
                                         c.word = u"word";
                                         c.nickname = u"nick";
                                         c.maskInfo = 5;
                                     },
                                     [] { return C::ChangeMyInfo(11, "word", "nick", 5); }),
        Returns<CZTChangeMyInfoFunc>("ChangeMyInfoNumber",
                                     [](auto& c) {
                                         // Only the status bit is set, so the other profile fields
                                         // are not marked as changed.
                                         c.mask = 0x1;
                                         c.status = 12;
                                     },
                                     [] { return C::ChangeMyInfoNumber(12); }),
        Returns<CZTChangeMyInfoFunc>("ChangeMyInfoText1",
                                     [](auto& c) {
                                         // The word alone, marked by its own bit.
                                         c.mask = 0x2;
                                         c.word = u"w";
                                     },
                                     [] { return C::ChangeMyInfoText1("w"); }),
        Returns<CZTChangeMyInfoFunc>("ChangeMyInfoText2",
                                     [](auto& c) {
                                         // The nickname alone; a bit mixed up with the word's
                                         // would mark the wrong text.
                                         c.mask = 0x4;
                                         c.nickname = u"n";
                                     },
                                     [] { return C::ChangeMyInfoText2("n"); }),
        ConfigChange<&C::ChangeConfigFlag1>("ChangeConfigFlag1", kConfigFlag1, &ConfigSettings::flag1, 1),
        ConfigChange<&C::ChangeConfigFlag1>("ChangeConfigFlag1Zero", kConfigFlag1, &ConfigSettings::flag1, 0),
        ConfigChange<&C::ChangeConfigFlag2>("ChangeConfigFlag2", kConfigFlag2, &ConfigSettings::flag2, 2),
        ConfigChange<&C::ChangeConfigFlag3>("ChangeConfigFlag3", kConfigFlag3, &ConfigSettings::flag3, 3),
        ConfigChange<&C::ChangeConfigFlag4>("ChangeConfigFlag4", kConfigFlag4, &ConfigSettings::flag4, 4),
        Row<CZTGetLocalConfigFunc>(
            "GetLocalConfig", [](auto& c) { c.key = 17; },
            [](auto& c) {
                // The text goes to the caller's buffer, and the 1 below becomes the return value.
                c.value = u"setting";
                c.replyResult = 1;
            },
            [] {
                char out[1024] = {};
                EXPECT_EQ(C::GetLocalConfig(17, out), 1);
                EXPECT_STREQ(out, "setting");
            }),
        Returns<CZTChangeLocalConfigFunc>("ChangeLocalConfig",
                                          [](auto& c) {
                                              // The key is a plain number and the value a text,
                                              // converted to UTF-16 for the request.
                                              c.key = 3;
                                              c.value = u"v";
                                          },
                                          [] { return C::ChangeLocalConfig(3, "v"); }),
        Row<CZTGetCountFunc>(
            "GetCount", [](auto& c) { c.kind = 2; },
            [](auto& c) {
                // Here the count itself is returned, 12 and not the 1 from replyResult. The kind 2
                // in the expected request is chosen by the operation, as GetCount takes no
                // argument.
                c.count = 12;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(C::GetCount(), 12u); }),
        Returns<CZTChangeNicknameFunc>("ChangeNickname",
                                       [](auto& c) {
                                           // Code, id and text are in argument order;
                                           // ChangeMetaData takes the same first two and differs
                                           // in its text field.
                                           c.uGameCode = 1;
                                           c.uVirtualIDcode = 2;
                                           c.nickname = u"nn";
                                       },
                                       [] { return C::ChangeNickname(1, 2, "nn"); }),
        Returns<CZTChangeMetaDataFunc>("ChangeMetaData",
                                       [](auto& c) {
                                           c.uGameCode = 1;
                                           c.uVirtualIDcode = 2;
                                           c.metaData = u"meta";
                                       },
                                       [] { return C::ChangeMetaData(1, 2, "meta"); }),
        Returns<CZTRequestNewsFunc>("RequestNews", [](auto&) {}, [] { return C::RequestNews(); }),
        Returns<CZTCheckNewsFunc>("CheckNews",
                                  [](auto& c) {
                                      // Three different numbers, so any change in their order
                                      // shows.
                                      c.value1 = 1;
                                      c.value2 = 2;
                                      c.value3 = 3;
                                  },
                                  [] { return C::CheckNews(1, 2, 3); }),
        TextOrNull<CZTGetBrastelPassportFunc, &C::GetBrastelPassport>(
            "GetBrastelPassport", [](auto& c) { c.session = 0; }, [](auto& c, const char16_t* t) { c.passport = t; }),
        TextOrNull<CZTGetBrastelPassportFunc, &C::GetBrastelPassport1>(
            "GetBrastelPassport1", [](auto& c) { c.session = 1; }, [](auto& c, const char16_t* t) { c.passport = t; }),
        TextOrNull<CZTGetSecurityQuestionFunc, &C::GetSecurityQuestion>(
            "GetSecurityQuestion", [](auto&) {}, [](auto& c, const char16_t* t) { c.question = t; }),
        Row<CZTGetBqHWIDFunc>(
            "GetBqHWID", [](auto&) {},
            [](auto& c) {
                // 23 characters, which fit the 64-char buffer below with room for the terminator.
                c.machineId = u"0123456789ABCDEF0123456";
                c.replyResult = 1;
            },
            [] {
                // Left uninitialised, so the operation must write the terminating zero itself; the
                // string comparison reads until it finds one.
                char out[64];
                EXPECT_EQ(C::GetBqHWID(out), out);
                EXPECT_STREQ(out, "0123456789ABCDEF0123456");
            }),
        Row<CZTGetSecurityCodeCNFunc>(
            "GetSecurityCodeCN", [](auto&) {},
            [](auto& c) {
                // The code is the return value, so it must not be replaced by the call's result of
                // 1.
                c.securityCode = 0x1234;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(C::GetSecurityCodeCN(), 0x1234u); }),
    };
}

}  // namespace gameapi_test
