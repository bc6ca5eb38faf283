#include "service/core/user_data_path.h"

#include <gtest/gtest.h>

namespace {

TEST(UserDataPath, EachSerialHasItsOwnFixedNameAndSerialZeroTheSharedOne) {
    EXPECT_EQ(UserDataPath(u"./ZTDATA", 0), u"./ZTDATA/5A17C0DE00F1E2D3");
    EXPECT_EQ(UserDataPath(u"/d/", 0), u"/d/5A17C0DE00F1E2D3");
    // Low half: serial ^ 0x3E9A5C71; high half: serial ^ 0x7B1D24C9, all ones when the low half's
    // top bit is set.
    EXPECT_EQ(UserDataValue(1), 0x7B1D24C83E9A5C70ULL);
    EXPECT_EQ(UserDataValue(0x80000000u), 0xFFFFFFFFBE9A5C71ULL);
    EXPECT_EQ(UserDataPath(u"d", 42), UserDataPath(u"d", 42));
    EXPECT_NE(UserDataPath(u"d", 42), UserDataPath(u"d", 43));
}

}  // namespace
