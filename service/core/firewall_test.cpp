/*
 * Checks the firewall registration through the registry itself: entries are planted and read back
 * as raw text, past the class under test, so the stored form is tested along with the answers.
 */
#include "service/core/firewall.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/testing/isolated.h"

namespace {

class FirewallTest : public qtest::IsolatedTest {
protected:
    // Empty when the key cannot be opened.
    static std::u16string Entry(std::u16string_view path) {
        std::u16string text;
        const auto key = plat::RegKey::Open(plat::RegHive::LocalMachine, kAuthorizedApplicationsKey);
        if (key) key->ReadString(path, text);
        return text;
    }
    // Creates the key if need be, since a test may plant an entry before anything has opened the
    // list.
    static void Put(std::u16string_view path, std::u16string_view text) {
        plat::RegKey::Create(plat::RegHive::LocalMachine, kAuthorizedApplicationsKey)->WriteString(path, text);
    }
};

TEST_F(FirewallTest, AbsentOrDisabledEntriesAreAddedEnabledOnce) {
    const std::u16string path = u"/opt/quor/Quorhost";
    RegisterFirewallException(path);
    EXPECT_EQ(Entry(path), u"/opt/quor/Quorhost:*:Enabled:Brastel Messenger Core");
    RegisterFirewallException(path);  // a second start: still one entry
    EXPECT_EQ(Entry(path), u"/opt/quor/Quorhost:*:Enabled:Brastel Messenger Core");

    // A disabled entry counts as not authorized. Registering replaces the whole text, so the old
    // name goes together with the old flag.
    Put(path, u"/opt/quor/Quorhost:*:Disabled:Old Name");
    CFirewallAuthorizer authorizer;
    ASSERT_TRUE(authorizer.Open());
    EXPECT_EQ(authorizer.IsAuthorized(path), 0u);
    RegisterFirewallException(path);
    EXPECT_EQ(Entry(path), u"/opt/quor/Quorhost:*:Enabled:Brastel Messenger Core");
}

TEST_F(FirewallTest, AnEnabledEntryOfAnotherNameIsKept) {
    const std::u16string path = u"/opt/quor/Quorhost";
    Put(path, u"/opt/quor/Quorhost:*:Enabled:Set By The Launcher");
    RegisterFirewallException(path);
    EXPECT_EQ(Entry(path), u"/opt/quor/Quorhost:*:Enabled:Set By The Launcher");
    CFirewallAuthorizer authorizer;
    EXPECT_EQ(authorizer.IsAuthorized(path), 0u);  // not opened
    ASSERT_TRUE(authorizer.Open());
    EXPECT_EQ(authorizer.IsAuthorized(path), 1u);
    EXPECT_EQ(authorizer.IsAuthorized(u"/opt/quor/Other"), 0u);
    // 64 units are one more than kMaxNameUnits (63), so the call answers 0 and writes nothing.
    EXPECT_EQ(authorizer.Authorize(std::u16string(64, u'n'), u"/opt/quor/Other"), 0u);  // name too long
}

}  // namespace
