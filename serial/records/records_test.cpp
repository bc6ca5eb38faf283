// Every record filled with random non-default values survives encode -> decode -> equal: a field left
// out of the declaration or a field kind whose writer and reader disagree shows up here, where
// mostly-zero defaults would hide it. A field declared in the wrong order reads back alike, since both
// directions follow the one declaration: the golden bytes of the record tests pin the order.
#include <gtest/gtest.h>

#include <type_traits>

#include "serial/records/record_list.h"
#include "serial/wire_testing.h"

namespace {

TEST(Records, RandomValuesRoundTrip) {
    ForEachWireClass(AllRecords(), []<class T>() {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            T record;
            qtest::FillRandomly(record, seed * 104729 + sizeof(T));
            if constexpr (!std::is_base_of_v<CZTAvatarItemInfo, T>) {  // the avatars carry nothing
                SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
                EXPECT_FALSE(record == T());
            }
            qtest::ExpectRoundTrip(record);
        }
    });
}

}  // namespace
