/*
 * Checks the data folder's path and its creation against the real region folder, in the isolated
 * test environment.
 */
#include "service/core/data_folder.h"

#include <gtest/gtest.h>

#include "config/path_utils.h"
#include "platform/path.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"

namespace {

class DataFolderTest : public qtest::IsolatedTest {};

TEST_F(DataFolderTest, RegionFolderThenZtdataWithTheRegionNumber) {
    std::u16string region;
    ASSERT_TRUE(GetRegionFolder(region, false));
    struct Case {
        uint32_t region;
        const char16_t* leaf;
    } cases[] = {{0, u"ZTDATA"}, {3, u"ZTDATA.3"}, {12, u"ZTDATA.12"}};
    // The base folder is looked up once because the number passed in changes only the last path
    // part: 0 adds no suffix, while 3 gives "ZTDATA.3" under the same base.
    for (const Case& c : cases) {
        const std::u16string folder = MakeDataFolder(c.region);
        std::u16string expected = region;
        ASSERT_TRUE(plat::PathAppend(expected, c.leaf));
        EXPECT_EQ(folder, expected);
        EXPECT_TRUE(plat::GetFileInfo(plat::Narrow(folder))) << plat::Narrow(folder);  // created
    }
}

}  // namespace
