/*
 * Checks loading and symbol lookup against the C library, then host callback ids as a round trip
 * from function to id and back, with the callbacks reporting through one shared global.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host_callback.h"

namespace {

TEST(SharedLibrary, LoadsBySonameAndFindsSymbols) {
    void* libc = plat::LoadSharedLibrary("libc.so.6");
    ASSERT_NE(libc, nullptr);
    using Strlen = std::size_t (*)(const char*);
    const auto strlenOfLibc = reinterpret_cast<Strlen>(plat::SharedLibrarySymbol(libc, "strlen"));
    ASSERT_NE(strlenOfLibc, nullptr);
    EXPECT_EQ(strlenOfLibc("four"), 4u);
    EXPECT_EQ(plat::SharedLibrarySymbol(libc, "no_such_symbol_anywhere"), nullptr);
    EXPECT_EQ(plat::LoadSharedLibrary("libNoSuchLibraryHere.so"), nullptr);
    EXPECT_EQ(plat::LoadSharedLibrary(nullptr), nullptr);
    // The process itself has strlen, so a null handle passed on to dlsym could find it.
    EXPECT_EQ(plat::SharedLibrarySymbol(nullptr, "strlen"), nullptr);
}

uint32_t gLastValue = 0;
void RememberA(uint32_t v) { gLastValue = v; }
// The added 1000 shows which callback ran: 7 is stored as 1007 here, but as 7 by RememberA.
void RememberB(uint32_t v) { gLastValue = v + 1000; }

TEST(HostCallback, IdsNameFunctionsOfThisProcess) {
    const uint32_t a = plat::RegisterHostCallback(&RememberA);
    const uint32_t b = plat::RegisterHostCallback(&RememberB);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Registering a function again gives its existing id, not a new one.
    EXPECT_EQ(plat::RegisterHostCallback(&RememberA), a);
    EXPECT_EQ(plat::RegisterHostCallback(nullptr), 0u);
    plat::FindHostCallback(b)(7);
    EXPECT_EQ(gLastValue, 1007u);
    EXPECT_EQ(plat::FindHostCallback(a), &RememberA);
    EXPECT_EQ(plat::FindHostCallback(0), nullptr);
    EXPECT_EQ(plat::FindHostCallback(0xFFFFFFFF), nullptr);
}

}  // namespace
