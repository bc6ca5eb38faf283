// The project's version, which names the library's file and fills quorlink.pc, is the header's.
#include <gtest/gtest.h>

#include <string>

#include "client/include/quorlink.h"

TEST(QuorlinkHeader, VersionMacrosAreTheProjectsVersion) {
    EXPECT_EQ(QUORLINK_VERSION_MAJOR, QUOR_VERSION_MAJOR);
    EXPECT_EQ(QUORLINK_VERSION_MINOR, QUOR_VERSION_MINOR);
    EXPECT_EQ(QUORLINK_VERSION_PATCH, QUOR_VERSION_PATCH);
    EXPECT_EQ(QUORLINK_VERSION_TWEAK, QUOR_VERSION_TWEAK);
    EXPECT_EQ(std::string(QUORLINK_VERSION_STRING),
              std::to_string(QUOR_VERSION_MAJOR) + "." + std::to_string(QUOR_VERSION_MINOR) + "." +
                  std::to_string(QUOR_VERSION_PATCH) + "." + std::to_string(QUOR_VERSION_TWEAK));
    EXPECT_GE(QUORLINK_VERSION, QUORLINK_MAKE_VERSION(1, 0, 0));
}
