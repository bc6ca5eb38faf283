// The categorized friend list decoding an arbitrary "cf" section (the input is the payload of an
// identity frame). A body is taken whole or refused whole: a refused one leaves the list empty; a
// taken one is a fixed point (encoded, decoded into a fresh list and encoded again it gives the
// same bytes), what the decode allocates stays bounded by the input (fuzz/alloc_bound.h), and
// building the combined records and taking every friend out of every category afterwards, with
// the cascades that follow, stays inside the list's own memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "calls/cate_friend_object.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/fuzz_frame.h"
#include "serial/simple_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsEmpty(const CZTCateFriendWireForm& form) {
    return form.realFriends.empty() && form.virtualFriends.empty() && form.categories.empty() &&
           form.memberships.empty();
}

std::vector<uint8_t> EncodedPayload(const CZTCateFriendObject& list) {
    CZTSimpleStream stream;
    Check(list.Encode(stream) == 1);
    const uint8_t* begin = stream.Data() + CZTSimpleStream::kFrameHeaderSize;
    return {begin, begin + stream.GetPayloadSize()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> frame;
    CZTSimpleStream stream;
    Check(AttachFuzzPayload(stream, frame, data, size) == 1);

    CZTCateFriendObject list;
    const uint32_t start = stream.GetPosition();
    if (!fuzz_alloc::Decode(size, [&] { return list.Decode(stream); })) {
        Check(IsEmpty(list.WireForm()));
        Check(stream.GetPosition() <= stream.PayloadEnd());
        return 0;
    }
    Check(stream.GetPosition() > start && stream.GetPosition() <= stream.PayloadEnd());

    const std::vector<uint8_t> first = EncodedPayload(list);
    std::vector<uint8_t> again;
    CZTSimpleStream reread;
    Check(AttachFuzzPayload(reread, again, first.data(), first.size()) == 1);
    CZTCateFriendObject second;
    Check(second.Decode(reread) == 1);
    Check(EncodedPayload(second) == first);

    // The combined records follow the cached member pointers; so do they after each cascade.
    std::vector<CZTCateFriendInfo> categories;
    std::vector<CZTFriendInfo> friends;
    list.GetCategoryFriendLists(categories, 0, 0);
    list.GetFriendInfoList(friends, 0, 0);
    (void)list.IsConsistent();
    for (const CZTCategoryMember& member : list.WireForm().memberships) {
        list.DeleteVirtualFriendFromCategory(member.categoryCode, member.key, true);
        list.GetCategoryFriendLists(categories, 0, 0);
    }
    for (const CZTVirtualFriendInfo& info : list.WireForm().virtualFriends) list.RemoveVirtualFriend(info.key);
    return 0;
}
