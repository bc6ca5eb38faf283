// The login server's answers to the requests of a logged-in user (see login_server.h).
#include <zlib.h>

#include <algorithm>

#include "platform/file_io.h"
#include "platform/path.h"
#include "platform/text.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/packet_relay.h"
#include "testpeers/messenger/stat_server.h"

namespace qmsg {
namespace {

// Bits of the mask in a user's own profile change; OnChangeUserInfo drops the others before it
// answers.
constexpr uint32_t kProfileStatus = 0x2, kProfileWord = 0x4, kProfileNickname = 0x8;
// Belongs to the mask sent to friends, not to the one above. 0x2 means the status there and the
// status text here, so the bits have to be translated and cannot be copied across.
constexpr uint32_t kFriendWordChanged = 0x2;
constexpr uint32_t kDataKindWords = 1;
constexpr uint8_t kReportAnnounce = 0, kReportUpload = 3;

// An empty search text matches nobody. Without the first test find would return 0 for it, and a
// search for nothing would list users until the reply is full.
bool Contains(std::u16string_view text, std::u16string_view part) {
    return !part.empty() && text.find(part) != std::u16string_view::npos;
}

// The bytes of one whole gzip stream of at most `most` bytes unpacked; nothing for anything else.
std::vector<uint8_t> Gunzip(const std::vector<uint8_t>& in, std::size_t most) {
    // The output is allocated at its limit up front and filled by a single inflate call. A stream
    // that unpacks to even one byte more than the limit does not reach its end, and the result is
    // empty.
    std::vector<uint8_t> out(most);
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept the gzip wrapper only. Empty input is turned
    // away before the init, so there is no stream to end on that path.
    if (in.empty() || inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    // Input left after the end of the stream also counts as not whole, so two gzip members in a
    // row are refused.
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return whole ? out : std::vector<uint8_t>{};
}

}  // namespace

// Picks the handler by the packet's code and casts the packet to the class that goes with it, so a
// new case must name the class made for that code. Handlers that change a user's kept state save
// it before they answer or tell others.
void LoginServer::OnRequest(CPacketConnection& client, Online& me, CSPacket& packet) {
    switch (packet.code) {
        case 15:
            OnChangeUserInfo(client, me, PacketAs<CChangeUserInfoPacket>(packet));
            return;
        case 32: {
            // The change is kept and confirmed with the same packet, which the service takes in.
            auto& change = PacketAs<CConfigPacket>(packet);
            states_[me.user].ApplySettings(change);
            Save();
            auto* confirm = new CConfigPacket;
            confirm->validMask = change.validMask;
            std::copy(std::begin(change.flags), std::end(change.flags), std::begin(confirm->flags));
            Send(client, confirm);
            return;
        }
        case 22:
            OnVirtualFriend(client, me, PacketAs<CVirtualFriendInfoPacket>(packet));
            return;
        case 23:
            OnFriendRequest(me, PacketAs<CRequestNewFriendPacket>(packet));
            return;
        case 24:
            OnFriendAnswer(me, PacketAs<CConfirmNewFriendPacket>(packet));
            return;
        case 25:
            OnCategory(client, me, PacketAs<CCategoryInfoPacket>(packet));
            return;
        case 27:
            OnNote(client, me, PacketAs<CNoteInfoPacket>(packet));
            return;
        case 37:
            OnGetUserInfo(client, PacketAs<CGetUserInfoPacket>(packet));
            return;
        case 38:
            OnFindUser(client, me, PacketAs<CFindUserPacket>(packet));
            return;
        case 41:
            OnDataList(client, PacketAs<CDataListPacket>(packet));
            return;
        // Answered from the server's options alone; nothing in the request is read.
        case 201: {
            auto* answer = new CAttendanceEventPacket;
            answer->gameCode = options_.attendanceGameCode;
            answer->result = options_.attendanceResult;
            Send(client, answer);
            return;
        }
        // Both codes share one handler, which finds out by the packet's class which of the two it
        // has.
        case 40:
        case 43:
            OnReportAnnounce(client, packet);
            return;
        case 17:
            OnGameIdentity(me, PacketAs<CVirtualUserInfoPacket>(packet));
            return;
        case 42:
            OnCustomNotify(me, PacketAs<CCustomNotifyPacket>(packet));
            return;
        case 80:
            Send(client, GuildOnlineInfo(table_, *presence_, PacketAs<CGuildOnlineInfoPacket>(packet).presence.guildKey,
                                         sessionAddress_, sessionPort_));
            return;
        case 202: {
            const auto& s = PacketAs<CStatisticsPacket>(packet);
            Log(me.user, "202 kind " + std::to_string(s.kind) + " game " + std::to_string(s.gameCode));
            return;
        }
        case 203:
            Log(me.user, "203 game " + std::to_string(PacketAs<CUserSysInfoPacket>(packet).gameCode));
            return;
        default:
            // Taken as it came (a report, an extended note, a note box, ...): no answer is the
            // service's to wait for.
            Log(me.user, std::to_string(packet.code));
            return;
    }
}

// Logs the change, applies it to the user's kept identities and tells each friend who is online.
// The log line comes first, so a change that is not applied still leaves a trace.
void LoginServer::OnGameIdentity(const Online& me, const CVirtualUserInfoPacket& change) {
    Log(me.user, "17 kind " + std::to_string(change.kind) + " game " + std::to_string(change.gameCode) + " id " +
                     std::to_string(change.virtualID));
    const auto identity = states_[me.user].ApplyGameIdentity(change);
    if (!identity) return;
    Save();
    uint32_t mask = 0;
    // Turns the kind of change into the bits friends are told. Kind 1 sets three of them, because
    // it brings a nickname and a position along with the state. A kind without a case here has
    // been saved above, but friends hear nothing of it.
    switch (change.kind) {
        case 1: mask = kVirtualFriendStateChanged | kVirtualFriendNickNameChanged | kVirtualFriendPositionChanged; break;
        case 2:
        case 8: mask = kVirtualFriendStateChanged; break;
        case 3: mask = kVirtualFriendPositionChanged; break;
        case 7: mask = kVirtualFriendLevelChanged; break;
        case 9: mask = kVirtualFriendNickNameChanged; break;
        case 10: mask = kVirtualFriendMetaDataChanged; break;
        default: return;
    }
    for (const std::size_t f : table_.Users()[me.user].friends) {
        CPacketConnection* to = ConnectionOf(f);
        // A friend who is offline is skipped without loss: the change is saved, and the list sent
        // at the friend's next login carries it.
        if (!to) continue;
        auto* told = new CVirtualFriendInfoPacket;
        told->changeKind = mask;
        // The record holds the whole identity as it is after the change, not just the changed
        // field; the mask says which part is new.
        told->friendInfo = GameIdentityOf(me.user, *identity);
        Send(*to, told);
    }
}

void LoginServer::OnCustomNotify(const Online& me, CCustomNotifyPacket& notify) {
    // Passed on as it came, to the user its first 64-bit value names.
    const MessengerUser* target = table_.FindByKey(notify.notification.firstValue64);
    // An unknown key and a user who is offline both end up as a null connection. The log names
    // nobody in either case, and the sender gets no answer.
    CPacketConnection* to = target ? ConnectionOf(table_.IndexOf(*target)) : nullptr;
    Log(me.user, "42 to " + (to ? target->loginId : std::string("nobody")));
    if (to) Relay({to}, notify);
}

void LoginServer::OnChangeUserInfo(CPacketConnection& client, Online& me, const CChangeUserInfoPacket& change) {
    // Keeps only the three bits handled here: 0x43 & 0xE leaves 0x2, a change of status alone.
    const uint32_t mask = change.changeMask & (kProfileStatus | kProfileWord | kProfileNickname);
    if (mask == 0) return;  // a refresh notice (0x1, 0x40) needs no answer
    // The status lives in the online record and lasts as long as the session; status text and
    // nickname go into the kept state and are saved.
    if (mask & kProfileStatus) me.status = change.status;
    if (mask & (kProfileWord | kProfileNickname)) {
        states_[me.user].ApplyProfile(change);
        Save();
    }
    auto* changed = new CUserInfoChangedPacket;
    changed->changeMask = mask;
    // Built after the changes above, so the user gets back the record with the new values in it.
    changed->user = RecordOf(me.user);
    Send(client, changed);
    // Friends see the status and the status text; the nickname is not part of their record.
    const uint32_t friendMask = (mask & kProfileStatus ? kMaskStatus : 0) | (mask & kProfileWord ? kFriendWordChanged : 0);
    if (friendMask == 0) return;
    for (const std::size_t f : table_.Users()[me.user].friends)
        if (CPacketConnection* to = ConnectionOf(f)) Send(*to, PresenceOf(me, me.status, friendMask));
}

void LoginServer::OnVirtualFriend(CPacketConnection& client, const Online& me, CVirtualFriendInfoPacket& info) {
    // A change the state does not accept ends here without an answer, so the client is not told to
    // change its record.
    if (!states_[me.user].ApplyVirtualFriend(info.friendInfo)) return;
    Save();
    CheckUnframed(info);
    Relay({&client}, info);  // the service changes its record on this answer
}

void LoginServer::OnFriendRequest(const Online& me, CRequestNewFriendPacket& request) {
    const MessengerUser* target = table_.FindByLogin(plat::Narrow(request.loginID.view()));
    if (!target) return;
    const std::size_t to = table_.IndexOf(*target);
    const auto& friends = table_.Users()[me.user].friends;
    CPacketConnection* connection = ConnectionOf(to);
    // Drops the request without a word when users ask themselves, when the other one is offline,
    // or when the two are friends already. Requests are not kept for a later login.
    if (to == me.user || !connection || std::find(friends.begin(), friends.end(), to) != friends.end()) return;
    CheckUnframed(request);
    // Makes room before the new entry goes in, so the insert below cannot take the table past its
    // limit. The entry at the front gives way, and an answer to it then finds nothing.
    if (pending_.size() >= kMostPendingRequests) pending_.erase(pending_.begin());
    // The number the client sent is replaced by the server's own running one, because
    // OnFriendAnswer finds the request by it. The names are likewise set from the user table. All
    // of this must be done before the packet is passed on.
    request.requestValue = ++requestCount_;
    pending_[request.requestValue] = {me.user, to};
    request.requesterName.Assign(plat::Widen(table_.Users()[me.user].loginId));
    request.targetName.Assign(plat::Widen(target->loginId));
    Relay({connection}, request);
}

void LoginServer::OnFriendAnswer(const Online& me, const CConfirmNewFriendPacket& answer) {
    const auto it = pending_.find(answer.requestValue);
    if (it == pending_.end() || it->second.to != me.user) return;  // only the asked user answers
    // Copied, because erasing the entry makes the iterator invalid while both users are still
    // needed below.
    const PendingRequest request = it->second;
    // The entry goes whatever the answer is, so a request can be answered once; a second answer
    // finds nothing.
    pending_.erase(it);
    if (answer.answer == 0 || !table_.AddFriends(request.from, request.to)) return;
    Save();
    const Online* from = OnlineOf(request.from);
    const Online* to = OnlineOf(request.to);
    // The friendship is already saved at this point. If one of the two has left meanwhile, only
    // the notices are skipped.
    if (!from || !to) return;
    // The two records go crosswise: the one who asked gets the presence of the one who answered,
    // and the other way round.
    Send(*ConnectionOf(request.from), PresenceOf(*to, to->status, kMaskStatus | kMaskAddresses));
    Send(*ConnectionOf(request.to), PresenceOf(*from, from->status, kMaskStatus | kMaskAddresses));
}

void LoginServer::OnCategory(CPacketConnection& client, const Online& me, CCategoryInfoPacket& request) {
    CheckUnframed(request);
    // Applied before the relay because the answer is the request itself, with what this call wrote
    // into it. A refused request gets no answer.
    if (!states_[me.user].ApplyCategory(request, true)) return;
    Save();
    Relay({&client}, request);  // with the code given to a new category
}

// Delivers the note to each recipient separately: sent at once to a user who is online, kept for
// one who is not, refused when the name is unknown or the box is full. One reply then sums up the
// failures for the sender.
void LoginServer::OnNote(CPacketConnection& client, const Online& me, const CNoteInfoPacket& note) {
    auto* reply = new CNoteReplyPacket;
    reply->replyValue = note.requestValue;
    bool kept = false;
    for (const CZTCharacter& recipient : note.note.recipients) {
        const MessengerUser* user = table_.FindByLogin(plat::Narrow(recipient.characterId.view()));
        uint8_t result = 0;
        if (!user) {
            result = kNoteUnknownUser;
        } else {
            auto* copy = new CNoteInfoPacket;
            copy->requestValue = note.requestValue;
            copy->note = note.note;
            copy->gameCode = note.gameCode;
            // The sender is who logged in, whatever the note says.
            copy->note.sender.characterId.Assign(plat::Widen(table_.Users()[me.user].loginId));
            const std::size_t index = table_.IndexOf(*user);
            if (CPacketConnection* to = ConnectionOf(index)) {
                Send(*to, copy);
            } else if (states_[index].KeepNote(HeldPacket(copy))) {
                kept = true;
            } else {
                result = kNoteBoxFull;
            }
        }
        if (result == 0) continue;
        // The results are bits and are joined over all recipients: one unknown user and one full
        // box give both bits. This goes on even when the list of names below is full, so the sum
        // stays complete while the names may not be.
        reply->result |= result;
        if (reply->recipients.size() < CNoteReplyPacket::kMostRecipients) {
            CNoteRecipientResult failed;
            failed.name = recipient.characterId;
            failed.result = result;
            reply->recipients.push_back(std::move(failed));
        }
    }
    // One save after the loop covers all the notes kept, and a note that only went to users online
    // needs none.
    if (kept) Save();
    // Sent even when nothing failed; the reply then lists no recipients.
    Send(client, reply);
}

void LoginServer::OnGetUserInfo(CPacketConnection& client, const CGetUserInfoPacket& ask) {
    auto* answer = new CGetUserInfoPacket;
    answer->loginID = ask.loginID;
    answer->requestValue = ask.requestValue;
    answer->requestFlag = ask.requestFlag;
    answer->found = 1;  // with user key 0 for a user the table does not know
    if (const MessengerUser* user = table_.FindByLogin(plat::Narrow(ask.loginID.view())))
        answer->user = RecordOf(table_.IndexOf(*user));
    Send(client, answer);
}

void LoginServer::OnFindUser(CPacketConnection& client, const Online& me, const CFindUserPacket& find) {
    auto* reply = new CFindUserReplyPacket;
    reply->searchSerial = find.query.queryKind;  // the query's first word names the search
    reply->userKey = table_.Users()[me.user].UserKey();
    // The lower of the client's wish and the packet's limit. A wish for 0 results gives an empty
    // reply, since the loop does not start.
    const std::size_t most = std::min<std::size_t>(find.maximumResults, CFindUserReplyPacket::kMostResults);
    for (std::size_t i = 0; i < table_.Users().size() && reply->results.size() < most; ++i) {
        const std::u16string id = plat::Widen(table_.Users()[i].loginId);
        const std::u16string nickname = NicknameOf(i);
        // Either name may hold the text, as it is written: li finds alice by login id. Users are
        // tried in table order, so when the reply is full the later ones are left out.
        if (!Contains(id, find.query.searchText.view()) && !Contains(nickname, find.query.searchText.view())) continue;
        CZTFindUserInfo found;
        found.userKey = table_.Users()[i].UserKey();
        found.firstText.Assign(id);
        found.secondText.Assign(nickname);
        reply->results.push_back(std::move(found));
    }
    Send(client, reply);
}

void LoginServer::OnDataList(CPacketConnection& client, const CDataListPacket& offer) {
    if (offer.kind != 0 || offer.dataKind != kDataKindWords || options_.wordsPath.empty()) return;
    const auto info = plat::GetFileInfo(options_.wordsPath);
    std::vector<uint8_t> bytes;
    // A missing, unreadable, oversized or empty file is treated like no file: the client gets no
    // answer and keeps what it has.
    if (!info || plat::ReadWholeFile(options_.wordsPath, bytes, kMostWordFileBytes) != plat::FileResult::Ok ||
        bytes.empty())
        return;
    // Size and time must both match. A word changed for another of the same length leaves the size
    // alone, but the new time still gets the file sent.
    if (offer.fileSize == bytes.size() && offer.fileTime == info->lastWriteTime) return;  // the client has it
    // Rounds up: with chunks of 4 bytes, 9 bytes give (9 + 3) / 4 = 3 chunks of 4, 4 and 1.
    const uint32_t count = uint32_t((bytes.size() + kServerDataChunk - 1) / kServerDataChunk);
    for (uint32_t i = 0; i < count; ++i) {
        auto* chunk = new CDataListPacket;
        chunk->kind = 1;
        chunk->dataKind = kDataKindWords;
        // Each chunk repeats the size and time compared above; a client that offers these two back
        // is sent nothing until the file changes.
        chunk->fileSize = uint32_t(bytes.size());
        chunk->fileTime = info->lastWriteTime;
        chunk->chunkCount = count;
        chunk->chunkIndex = i + 1;
        const std::size_t at = std::size_t(i) * kServerDataChunk;
        chunk->chunk.assign(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + kServerDataChunk));
        Send(client, chunk);
    }
}

void LoginServer::OnReportAnnounce(CPacketConnection& client, CSPacket& packet) {
    // Exactly one of dump and log is set from here on, and each later choice between them tests
    // dump.
    auto* dump = dynamic_cast<CExceptionDataPacket*>(&packet);
    auto* log = dump ? nullptr : &PacketAs<CLogReportPacket>(packet);
    const uint8_t kind = dump ? dump->kind : log->kind;
    if (kind == kReportUpload) {
        ReportUpload upload;
        upload.code = packet.code;
        upload.key = dump ? dump->facts.nameKey : log->logKey;
        upload.content = dump ? dump->content : log->content;
        // Only dumps are unpacked. The content is kept as it came as well, so one that is not a
        // whole gzip stream shows up as an upload with nothing unpacked.
        if (dump) upload.unpacked = Gunzip(upload.content, kMostUnpackedDump);
        // The upload is built, and unpacked, before the lock is taken, so a caller of Uploads()
        // does not wait for that work.
        CSLockGuard guard(logLock_);
        uploads_.push_back(std::move(upload));
        // Keeps the newest uploads: past the limit the oldest one falls out at the front.
        if (uploads_.size() > kMostUploads) uploads_.pop_front();
        return;
    }
    const uint32_t answer = options_.reportAnswer;
    // An announcement is answered only when the options say 1 or 2; with another value the client
    // hears nothing. Kinds other than announce and upload are ignored.
    if (kind != kReportAnnounce || (answer != 1 && answer != 2)) return;
    if (dump) {
        auto* reply = new CExceptionDataPacket;
        reply->kind = uint8_t(answer);
        reply->fileName = dump->fileName;
        Send(client, reply);
    } else {
        auto* reply = new CLogReportPacket;
        reply->kind = uint8_t(answer);
        reply->logNumber = log->logNumber;
        reply->fileName = log->fileName;
        Send(client, reply);
    }
}

std::vector<LoginServer::ReportUpload> LoginServer::Uploads() const {
    // The list is copied while the lock is held, so the caller gets a snapshot that later uploads
    // do not change.
    CSLockGuard guard(logLock_);
    return {uploads_.begin(), uploads_.end()};
}

}  // namespace qmsg
