/*
 * Keeps at most one packet connection to the login server and turns the service's data into
 * packets sent over it. Open fills the slot, and Delete and Detach empty it. The typed sends go
 * through SendNew, which makes the packet, runs a fill function on it and passes it to
 * SendMainPacket. That call refuses the packet unless the connection is in its connected state, so
 * false tells the caller that nothing was handed over and nothing is kept for later.
 */
#include "service/net/main_connection.h"

#include <algorithm>
#include <iterator>

#include "service/net/packets/account.h"
#include "service/net/packets/friends.h"
#include "service/net/packets/server_data.h"

// The old connection is deleted before host is read, so host must not be a view into memory that
// connection owns. The slot stays empty until the new connect has started, so after a failure
// Exists and CanSend both answer false.
bool MainConnection::Open(std::u16string_view host, uint16_t port) {
    Delete();
    auto* connection = new CPacketConnection(kFlags, &notices_, &manager_);
    if (!connection->SetAddress(host, port) || !connection->Connect()) {
        // The slot does not hold this connection yet, so neither Delete nor the destructor would
        // find it; it has to be deleted here.
        DeletePacketConnection(connection);
        return false;
    }
    connection->SetUnacknowledgedLimit(kUnacknowledgedLimitMs);
    connection_ = connection;
    return true;
}

// Detach empties the slot first, so while the connection is being deleted Is no longer recognises
// it and CanSend is already false. With an empty slot a null pointer is passed on.
void MainConnection::Delete() { DeletePacketConnection(Detach()); }

CPacketConnection* MainConnection::Detach() {
    CPacketConnection* connection = connection_;
    connection_ = nullptr;
    return connection;
}

bool MainConnection::CanSend() const { return connection_ && connection_->GetState() == CPacketConnection::kConnected; }

bool MainConnection::SendMainPacket(CSPacket& packet) {
    // A connection that is still connecting fills the slot but is refused here, so a packet sent
    // between Open and the finished connect is not queued.
    if (!CanSend()) return false;
    connection_->Send(&packet);
    return true;
}

void FillVirtualFriendInfo(CVirtualFriendInfoPacket& packet, uint32_t kind, const CZTVirtualFriendInfo& info) {
    packet.changeKind = kind;
    packet.friendInfo = info;
}

void FillRequestNewFriend(CRequestNewFriendPacket& packet, const CZTRequestNewFriendData& request) {
    // The request value and both names are the server's to fill.
    packet.loginID = request.requesteeLoginID;
    // The packet names three parties: the requestee by login id and game code, the requester and
    // the identity each by a pair with the game code at index 0 and the virtual id at index 1.
    packet.value1 = request.requesteeGameCode;
    packet.requesterValues[0] = request.requesterGameCode;
    packet.requesterValues[1] = request.requesterVirtualIDcode;
    packet.targetValues[0] = request.identityGameCode;
    packet.targetValues[1] = request.identityVirtualIDcode;
    packet.value2 = request.lastValue;
    packet.message = request.message;
    packet.flag = request.flag;
}

void FillCategoryInfo(CCategoryInfoPacket& packet, const CategoryPacketContent& content) {
    packet.kind = content.kind;
    packet.subKind = content.subKind;
    packet.flag = content.flag;
    // This relies on the numbering of the kinds: kAddMember and whatever is numbered above it
    // concern a member of a category, the lower ones the category itself. A new kind must be
    // numbered on the right side of it.
    if (content.kind >= CategoryPacketContent::kAddMember) {
        // The key's owner half as one u64 (game code low), its virtual half as two words, the
        // friend's id as two words.
        packet.category.categoryCode = content.categoryCode;
        // Virtual id 2 and game code 7 give 0x0000000200000007. The cast comes before the shift
        // because a 32-bit value cannot be shifted by 32.
        packet.friendKey = (uint64_t(content.key.keyOwner.uVirtualIDcode) << 32) | content.key.keyOwner.uGameCode;
        packet.friendKeyParts[0] = content.key.keyVirtual.uGameCode;
        packet.friendKeyParts[1] = content.key.keyVirtual.uVirtualIDcode;
        packet.friendId = content.key.oidFriend;
        packet.targetCategoryCode = content.targetCategoryCode;
        return;
    }
    // An add carries the whole new category; a delete and a change name theirs by code, a change
    // with the new name, property or allow type in the category's own field.
    packet.category = content.category;
    // An add leaves here with the code inside content.category; content.categoryCode is not read
    // for it.
    if (content.kind == CategoryPacketContent::kAdd) return;
    packet.category.categoryCode = content.categoryCode;
    if (content.kind != CategoryPacketContent::kChange) return;
    // Just the field that subKind names is overwritten; the others keep what content.category
    // held.
    if (content.subKind == CategoryPacketContent::kName) packet.category.name = content.name;
    if (content.subKind == CategoryPacketContent::kProperty) packet.category.categoryFlags = content.value;
    if (content.subKind == CategoryPacketContent::kAllowType) packet.category.secondFlags = content.value;
}

bool MainConnection::SendVirtualFriendInfo(uint32_t kind, const CZTVirtualFriendInfo& info) {
    return SendNew<CVirtualFriendInfoPacket>([&](auto& p) { FillVirtualFriendInfo(p, kind, info); });
}

bool MainConnection::SendRequestNewFriend(const CZTRequestNewFriendData& request) {
    return SendNew<CRequestNewFriendPacket>([&](auto& p) { FillRequestNewFriend(p, request); });
}

bool MainConnection::SendConfirmNewFriend(uint32_t requestValue, uint32_t answer, uint32_t thirdValue) {
    return SendNew<CConfirmNewFriendPacket>([&](auto& p) {
        p.requestValue = requestValue;
        p.answer = answer;
        p.thirdValue = thirdValue;
    });
}

// The array reference fixes the length at four at compile time. The four flags are copied whatever
// the mask holds.
bool MainConnection::SendConfigFlags(uint32_t mask, const uint8_t (&flags)[4]) {
    return SendNew<CConfigPacket>([&](auto& p) {
        p.validMask = mask;
        std::copy(std::begin(flags), std::end(flags), std::begin(p.flags));
    });
}

bool MainConnection::SendIdentityChange(IdentityChange kind, const CZTVirtualUserInfo& identity, uint8_t loginFlag,
                                        uint32_t extraValue) {
    return SendNew<CVirtualUserInfoPacket>([&](auto& p) {
        p.kind = uint32_t(kind);
        p.gameCode = identity.uGameCode;
        p.virtualID = identity.uVirtualIDcode;
        p.nickname = identity.szNickName;
        p.loginFlag = loginFlag;
        p.position = identity.position;
        p.metaData = identity.metaData;
        p.level = identity.level;
        p.extraValue = extraValue;
    });
}

bool MainConnection::SendCategoryInfo(const CategoryPacketContent& content) {
    return SendNew<CCategoryInfoPacket>([&](auto& p) { FillCategoryInfo(p, content); });
}
