// The file sessions end to end through the loopback session server: an upload session and a
// download session of two users, files of a table of sizes compared byte for byte, resuming a cut
// transfer, and a hostile partner whose names and offsets must not reach outside the download folder;
// the whiteboard's messages and leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "calls/session_kinds.h"
#include "platform/path.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "serial/events/session_events.h"
#include "service/net/connection_testing.h"
#include "service/net/session/chat_log_hook.h"
#include "service/net/session/file_download_session.h"
#include "service/net/session/file_partials.h"
#include "service/net/session/file_upload_session.h"
#include "service/net/session/session_testing.h"
#include "service/net/session/wb_session.h"
#include "testpeers/frame_peer.h"
#include "testpeers/messenger/session_server.h"

namespace {

using namespace filetransfer;
using qsession::TestSessionHost;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kA = 0x0A0000000AULL, kB = 0x0B0000000BULL;
constexpr uint64_t kKey = 0xF11E0001ULL;
constexpr uint32_t kGame = 0x10000;
constexpr int kBound = 20000;

Bytes Pattern(std::size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class FileTransferTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(central_.Start());
        sendFolder_ = root() + "/send";
        receiveFolder_ = root() + "/received";
        std::filesystem::create_directories(sendFolder_);
        std::filesystem::create_directories(receiveFolder_);
        a_ = std::make_unique<TestSessionHost>();
        b_ = std::make_unique<TestSessionHost>();
        for (auto [host, self, peer] : {std::tuple{a_.get(), kA, kB}, std::tuple{b_.get(), kB, kA}}) {
            host->service().SetStatus(10);
            host->service().selfInfo().userKey = self;
            CZTRealFriendInfo f;
            f.userKey = peer;
            f.status = 10;
            ASSERT_TRUE(host->service().friendCore().AddRealFriend(f));
        }
    }
    void TearDown() override {
        upload_.reset();
        download_.reset();
        boardA_.reset();
        boardB_.reset();
        a_.reset();
        b_.reset();
        IsolatedTest::TearDown();
    }
    // A client process of this test that takes files (and whiteboards) on B's side.
    void AttachFileClient(TestSessionHost& host, uint32_t flags = kSessionFlagFile) {
        ASSERT_TRUE(host.service().clients().Attach(uint32_t(getpid()), flags, kGame));
    }
    // A's upload session opens its room on the session server and invites B.
    void OpenUpload() {
        upload_ = std::make_unique<CZTFileUploadSession>(*a_, 1001, 0, kGame, 1, kB, kGame, 1);
        upload_->SetSessionKey(meetKey_, true);
        upload_->AddInvitee(kB, kGame, 1);
        ASSERT_TRUE(upload_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
        ASSERT_TRUE(Pump([&] { return upload_->status() == CZTSession::kStatus_Inviting; }));
    }
    // The two sessions meet in a room of the session server.
    void Meet() {
        OpenUpload();
        download_ = std::make_unique<CZTFileDownloadSession>(*b_, 2001, kGame, 1, kA, kGame, 1);
        download_->SetSessionKey(meetKey_, false);
        download_->SetDownloadDir(plat::Widen(receiveFolder_));
        ASSERT_TRUE(download_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
        ASSERT_TRUE(Pump([&] {
            return upload_->status() == CZTSession::kStatus_SessionEstablished &&
                   download_->status() == CZTSession::kStatus_SessionEstablished;
        }));
    }
    // The key of the room Meet makes. A test that meets again takes a new one, as every new session
    // does: the server may not yet have seen the last room's members go when the next join comes.
    uint64_t meetKey_ = kKey;
    bool Pump(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Step();
        }
        return true;
    }
    // Each session takes the next notice of its connection, if one comes within a moment.
    void Step() {
        CZTSession* sideA = upload_ ? static_cast<CZTSession*>(upload_.get()) : boardA_.get();
        CZTSession* sideB = download_ ? static_cast<CZTSession*>(download_.get()) : boardB_.get();
        for (auto [host, session] : {std::pair{a_.get(), sideA}, std::pair{b_.get(), sideB}}) {
            if (!session) continue;
            if (const CConnectionNotice n = host->NextNotice(2)) {
                if (n.connection == session->connection()) session->HandleNetworkEvent(n.kind, n.error);
            }
        }
    }
    uint32_t StateOf(const FileTransferSession& session, uint32_t id) {
        const auto found = session.files().find(id);
        return found == session.files().end() ? 0 : found->second.state;
    }
    void Accept(uint32_t id) {
        CZTFDSControlFunc accept(2001, kControlAccept, id);
        download_->OnFunc(accept);
        EXPECT_EQ(accept.replyResult, 1u);
    }
    std::string Source(const std::string& name, const Bytes& bytes) {
        const std::string path = sendFolder_ + "/" + name;
        WriteAll(path, bytes);
        return path;
    }

    qmsg::SessionServer central_;
    std::string sendFolder_, receiveFolder_;
    std::unique_ptr<TestSessionHost> a_, b_;
    std::unique_ptr<CZTFileUploadSession> upload_;
    std::unique_ptr<CZTFileDownloadSession> download_;
    std::unique_ptr<CZTWBSession> boardA_, boardB_;
};

TEST_F(FileTransferTest, FilesOfEverySizeArriveByteIdenticalAndComplete) {
    AttachFileClient(*b_);
    Meet();
    const std::size_t sizes[] = {0, 1, 0x7FFF, 0x8000, 0x8001, 0x10001, 0x18000, 3 * 1000 * 1000};
    std::vector<std::pair<uint32_t, Bytes>> sent;
    for (std::size_t size : sizes) {
        Bytes bytes = Pattern(size, uint8_t(size));
        const uint32_t id = upload_->AddFile(plat::Widen(Source("f" + std::to_string(size) + ".bin", bytes)));
        ASSERT_NE(id, 0u) << plat::Narrow(upload_->statusText());
        sent.emplace_back(id, std::move(bytes));
    }
    ASSERT_TRUE(Pump([&] { return download_->files().size() == sent.size(); }));
    for (const auto& [id, bytes] : sent) Accept(id);
    ASSERT_TRUE(Pump([&] {
        for (const auto& [id, bytes] : sent)
            if (StateOf(*download_, id) != kReceived || StateOf(*upload_, id) != kSent) return false;
        return true;
    }));
    for (const auto& [id, bytes] : sent) {
        SCOPED_TRACE(bytes.size());
        const std::string path = receiveFolder_ + "/f" + std::to_string(bytes.size()) + ".bin";
        EXPECT_EQ(ReadAll(path), bytes);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The hosts were told how far each file got, ending with the final states.
    const std::vector<uint32_t> received = b_->TakeEventCodes(), sentCodes = a_->TakeEventCodes();
    EXPECT_NE(std::find(received.begin(), received.end(), 0xA301u), received.end());
    EXPECT_NE(std::find(sentCodes.begin(), sentCodes.end(), 0xA201u), sentCodes.end());
}

TEST_F(FileTransferTest, AddFileRefusesFoldersAndTooManyFilesAndResendsASameNamedFileUnderItsId) {
    upload_ = std::make_unique<CZTFileUploadSession>(*a_, 1001, 0, kGame, 1, kB, kGame, 1);
    EXPECT_EQ(upload_->AddFile(plat::Widen(sendFolder_)), 0u);
    EXPECT_EQ(upload_->statusText(), u"폴더는 보낼 수 없습니다.");
    EXPECT_EQ(upload_->AddFile(plat::Widen(sendFolder_ + "/missing")), 0u);
    const uint32_t first = upload_->AddFile(plat::Widen(Source("Same.txt", Pattern(10, 1))));
    std::filesystem::create_directories(sendFolder_ + "/other");
    WriteAll(sendFolder_ + "/other/SAME.TXT", Pattern(20, 2));
    EXPECT_EQ(upload_->AddFile(plat::Widen(sendFolder_ + "/other/SAME.TXT")), first);
    EXPECT_EQ(upload_->files().at(first).path, plat::Widen(sendFolder_ + "/Same.txt"));
    // Only the name goes to the partner.
    EXPECT_EQ(upload_->files().at(first).name, u"Same.txt");
    for (std::size_t i = upload_->files().size(); i < kMaxFiles; ++i)
        ASSERT_NE(upload_->AddFile(plat::Widen(Source("n" + std::to_string(i), Pattern(1, 3)))), 0u);
    EXPECT_EQ(upload_->AddFile(plat::Widen(Source("one-too-many", Pattern(1, 3)))), 0u);
    EXPECT_EQ(upload_->statusText(), u"등록된 파일이 너무 많아 보낼 수 없습니다.");
    // A sparse file of exactly 4 GiB does not fit the 32-bit size.
    const std::string big = sendFolder_ + "/big";
    WriteAll(big, {});
    ASSERT_EQ(::truncate(big.c_str(), off_t(1) << 32), 0);
    upload_ = std::make_unique<CZTFileUploadSession>(*a_, 1002, 0, kGame, 1, kB, kGame, 1);
    EXPECT_EQ(upload_->AddFile(plat::Widen(big)), 0u);
    EXPECT_EQ(upload_->statusText(), u"파일 크기가 너무 커서 파일을 보낼 수 없습니다.");
}

TEST_F(FileTransferTest, ACutTransferResumesFromWhatArrivedAndEndsIdentical) {
    AttachFileClient(*b_);
    const Bytes bytes = Pattern(1000 * 1000, 7);
    const std::string path = Source("resume.bin", bytes);
    Meet();
    const uint32_t id = upload_->AddFile(plat::Widen(path));
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
    Accept(id);
    ASSERT_TRUE(Pump([&] { return download_->files().at(id).position >= 0x40000; }));
    // The sender goes away mid-file, and so does the receiving session. What arrived waits under the receiver's own
    // name, none under the offered one.
    const std::string target = plat::Narrow(download_->files().at(id).path);
    upload_.reset();
    download_.reset();
    EXPECT_TRUE(filetransfer::IsReceiveName(plat::Narrow(plat::PathFileName(plat::Widen(target))))) << target;
    EXPECT_FALSE(std::filesystem::exists(receiveFolder_ + "/resume.bin"));
    const Bytes partial = ReadAll(target);
    ASSERT_GE(partial.size(), 0x40000u);
    ASSERT_LT(partial.size(), bytes.size());  // never the size of a complete file
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), bytes.begin()));
    // Mark the prefix: a resumed transfer leaves it alone, one from 0 would rewrite it.
    Bytes marked = partial;
    marked[0] ^= 0xFF;
    {
        plat::TransferFile file;
        int error = 0;
        ASSERT_TRUE(file.OpenExisting(target, error));
        const auto info = file.Info();
        ASSERT_TRUE(file.WriteAt(0, marked.data(), 1));
        ASSERT_TRUE(file.SetTimes(info->lastWriteTime, info->lastWriteTime));
    }
    Meet();
    const uint32_t again = upload_->AddFile(plat::Widen(path));
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, again) == kOfferedByPartner; }));
    Accept(again);
    EXPECT_EQ(download_->files().at(again).position, partial.size());
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, again) == kReceived && StateOf(*upload_, again) == kSent; }));
    Bytes expected = bytes;
    expected[0] ^= 0xFF;
    EXPECT_EQ(ReadAll(receiveFolder_ + "/resume.bin"), expected);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The session server ends the session mid-file: both sessions fail. The host sends the file again
// to its failed session, which goes back to the partner, and when they meet again in the room of
// the same key (the partner's answer to its invitation) the file is offered anew and resumes from
// what arrived. The session used to keep the file to itself: failed for good, the file "sending".
TEST_F(FileTransferTest, AFileCutByTheServerIsOfferedAgainOnceTheSessionIsBackAndResumes) {
    AttachFileClient(*b_);
    const Bytes bytes = Pattern(1000 * 1000, 5);
    Meet();
    const uint32_t id = upload_->AddFile(plat::Widen(Source("cut.bin", bytes)));
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
    Accept(id);
    ASSERT_TRUE(Pump([&] { return download_->files().at(id).position >= 0x40000; }));
    central_.CloseSessionsOf(kA);
    ASSERT_TRUE(Pump([&] {
        return upload_->status() == CZTSession::kStatus_ConnectionFailed &&
               download_->status() == CZTSession::kStatus_ConnectionFailed;
    }));
    const uint32_t arrived = download_->files().at(id).position;
    ASSERT_LT(arrived, bytes.size());
    EXPECT_EQ(StateOf(*upload_, id), kOffered);
    EXPECT_EQ(StateOf(*download_, id), kCancelledByUser);  // its receive ended, not "receiving" for good

    upload_->SetServerAddress(u"127.0.0.1", central_.Port());  // as the service makes every session
    CZTFUSSendFileFunc again(1001, plat::Widen(sendFolder_ + "/cut.bin").c_str());
    upload_->OnFunc(again);
    EXPECT_EQ(again.replyResult, id);
    ASSERT_TRUE(Pump([&] { return upload_->status() == CZTSession::kStatus_Inviting; }));
    ASSERT_TRUE(download_->ReconnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
    Accept(id);
    EXPECT_EQ(download_->files().at(id).position, arrived);
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, id) == kReceived && StateOf(*upload_, id) == kSent; }));
    EXPECT_EQ(ReadAll(receiveFolder_ + "/cut.bin"), bytes);
}

// The transfer cut at each point of its way, both sessions gone: offered again in a new session, the
// file goes on from what arrived and both ends finish with the file whole. Cut before the last
// acknowledgement reached the sender, the receiver already has everything and asks from its end.
TEST_F(FileTransferTest, AFileCutAnywhereIsResumedFromWhatArrivedInTheNextSession) {
    AttachFileClient(*b_);
    const Bytes bytes = Pattern(0x50000, 4);
    const std::string path = Source("cut.bin", bytes), target = receiveFolder_ + "/cut.bin";
    const struct {
        const char* name;
        std::function<bool(const FileTransferSession::File&)> cutOnceReceiving;  // by the receiver's record
        bool everything;  // all of it arrived before the cut
    } cuts[] = {
        {"after the offer", nullptr, false},
        {"mid-file", [](const auto& f) { return f.position >= 0x20000; }, false},
        {"before the last acknowledgement", [](const auto& f) { return f.state == kReceived; }, true},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        std::filesystem::remove(target);
        Meet();
        const uint32_t id = upload_->AddFile(plat::Widen(path));
        ASSERT_TRUE(Pump([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
        if (cut.cutOnceReceiving) {
            Accept(id);
            // The cut comes as soon as the receiver's side shows it: the sender has not seen what the
            // receiver did last (the pump serves the sender first in each pass).
            ASSERT_TRUE(Pump([&] { return cut.cutOnceReceiving(download_->files().at(id)); }));
            EXPECT_NE(StateOf(*upload_, id), kSent);
        }
        const std::string keptAt = cut.cutOnceReceiving ? plat::Narrow(download_->files().at(id).path) : "";
        const std::size_t kept = keptAt.empty() ? 0 : std::filesystem::file_size(keptAt);
        if (cut.everything) {
            EXPECT_EQ(kept, bytes.size());
        }
        upload_.reset();
        download_.reset();

        ++meetKey_;
        Meet();
        const uint32_t again = upload_->AddFile(plat::Widen(path));
        ASSERT_TRUE(Pump([&] { return StateOf(*download_, again) == kOfferedByPartner; }));
        Accept(again);
        EXPECT_EQ(download_->files().at(again).position, kept);
        ASSERT_TRUE(Pump([&] { return StateOf(*download_, again) == kReceived && StateOf(*upload_, again) == kSent; }));
        EXPECT_EQ(ReadAll(target), bytes);
        upload_.reset();
        download_.reset();
        ++meetKey_;
    }
}

// A file of the offered name that this service did not leave for that offer is the user's: neither cut to nothing nor
// resumed into (even with the offer's time and a smaller size), it stays as it was, and the file arrives under the
// first free numbered name beside it.
TEST_F(FileTransferTest, AUsersOwnFileOfTheOfferedNameStaysAsItWasAndTheFileArrivesBesideIt) {
    AttachFileClient(*b_);
    const Bytes bytes = Pattern(0x20000, 9);
    const std::string path = Source("keep.txt", bytes);
    const uint64_t offeredTime = plat::GetFileInfo(path)->lastWriteTime;
    const struct {
        const char* name;
        std::size_t size;
        bool offeredTime;  // the user's file carries the time the offer names
        std::vector<std::string> taken;
        std::string arrives;
    } cases[] = {
        {"smaller, with the offer's time", 8, true, {"keep.txt"}, "keep (1).txt"},
        {"larger, with another time", 0x30000, false, {"keep.txt"}, "keep (1).txt"},
        {"the first numbered name taken too", 8, true, {"keep.txt", "keep (1).txt"}, "keep (2).txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(receiveFolder_);
        std::filesystem::create_directories(receiveFolder_);
        std::vector<uint64_t> times;
        for (const std::string& taken : c.taken) {
            const std::string own = receiveFolder_ + "/" + taken;
            WriteAll(own, Pattern(c.size, 1));
            if (c.offeredTime) {
                plat::TransferFile file;
                int error = 0;
                ASSERT_TRUE(file.OpenExisting(own, error));
                ASSERT_TRUE(file.SetTimes(offeredTime, offeredTime));
            }
            times.push_back(plat::GetFileInfo(own)->lastWriteTime);
        }
        Meet();
        const uint32_t id = upload_->AddFile(plat::Widen(path));
        ASSERT_TRUE(Pump([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
        Accept(id);
        EXPECT_EQ(download_->files().at(id).position, 0u);
        ASSERT_TRUE(Pump([&] { return StateOf(*download_, id) == kReceived; }));
        EXPECT_EQ(download_->files().at(id).path, plat::Widen(receiveFolder_ + "/" + c.arrives));
        EXPECT_EQ(ReadAll(receiveFolder_ + "/" + c.arrives), bytes);
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            const std::string own = receiveFolder_ + "/" + c.taken[i];
            EXPECT_EQ(ReadAll(own), Pattern(c.size, 1)) << own;
            EXPECT_EQ(plat::GetFileInfo(own)->lastWriteTime, times[i]) << own;
        }
        upload_.reset();
        download_.reset();
    }
}

TEST(FileNamesTest, ANumberGoesBeforeTheExtension) {
    const struct {
        std::u16string name, numbered;
    } cases[] = {
        {u"keep.txt", u"keep (3).txt"},
        {u"archive.tar.gz", u"archive.tar (3).gz"},
        {u"README", u"README (3)"},
        {u".profile", u".profile (3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(CZTFileDownloadSession::NumberedName(c.name, 3), c.numbered);
    EXPECT_EQ(CZTFileDownloadSession::NumberedName(u"keep.txt", 0), u"keep.txt");
}

// A receive's own files left by a killed receive go at the first sweep of their folder; nothing else does: the user's
// files, names near the form, a file of the form of another mode or a link, one a receive holds, one this process
// recorded for a resume.
TEST_F(FileTransferTest, TheSweepRemovesOnlyReceiveFilesNobodyHoldsOrRecorded) {
    const std::string folder = root() + "/swept", stem = kReceiveStem;
    std::filesystem::create_directories(folder);
    const auto make = [&](const std::string& name, unsigned mode) {
        WriteAll(folder + "/" + name, {1, 2, 3});
        std::filesystem::permissions(folder + "/" + name, std::filesystem::perms(mode));
        return name;
    };
    const std::vector<std::string> removed = {make(stem + "Ab12Cd", 0600), make(stem + "ZZZZZZ", 0600)};
    std::vector<std::string> kept = {make("big.bin", 0600), make(stem + "Ab12C", 0600), make(stem + "Ab12Cde", 0600),
                                     make(stem + "Ab-2Cd", 0600), make(stem + "Mode44", 0644),
                                     make(stem.substr(1) + "Hidden", 0600)};
    std::filesystem::create_symlink(folder + "/big.bin", folder + "/" + stem + "LinkAa");
    kept.push_back(stem + "LinkAa");
    plat::TransferFile heldFile, recordedFile;
    HeldReceive held;
    std::string heldPath, recordedPath;
    int error = 0;
    ASSERT_TRUE(CreateReceiveFile(folder, heldFile, heldPath, error));
    ASSERT_TRUE(held.Hold(heldPath, heldFile));
    ASSERT_TRUE(CreateReceiveFile(folder, recordedFile, recordedPath, error));
    const OfferKey offer{kA, u"recorded.bin", 3, 7};
    PartialFiles::OfThisProcess().Record(offer, {recordedPath, *recordedFile.Stamp()});
    recordedFile.Close();
    for (const std::string& path : {heldPath, recordedPath})
        kept.push_back(plat::Narrow(plat::PathFileName(plat::Widen(path))));

    PartialFiles::OfThisProcess().SweepOnce(folder);
    for (const std::string& name : removed) EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + name) ||
                                                     std::filesystem::exists(folder + "/" + name)) << name;
    EXPECT_TRUE(PartialFiles::OfThisProcess().Take(offer));
}

// The path is taken whole up to the longest a request carries: each of these paths has a 255-unit prefix that names
// another file, which is neither offered nor read. A longer path is refused with the open-error text.
TEST_F(FileTransferTest, APathOfUpTo259UnitsOffersThatVeryFileAndALongerOneIsRefused) {
    upload_ = std::make_unique<CZTFileUploadSession>(*a_, 1001, 0, kGame, 1, kB, kGame, 1);
    const std::string folder = sendFolder_ + "/";
    ASSERT_LT(folder.size() + 10, 255u);
    const std::string prefix = folder + std::string(255 - folder.size(), 'p');
    WriteAll(prefix, Pattern(10, 1));
    for (std::size_t length = 256; length <= 259; ++length) {
        SCOPED_TRACE(length);
        const std::string path = prefix + std::string(length - prefix.size(), 'q');
        WriteAll(path, Pattern(length, 2));
        const uint32_t id = upload_->AddFile(plat::Widen(path));
        ASSERT_NE(id, 0u) << plat::Narrow(upload_->statusText());
        const FileTransferSession::File& file = upload_->files().at(id);
        EXPECT_EQ(file.path, plat::Widen(path));
        EXPECT_EQ(file.size, length);
        Bytes read(length);
        std::size_t got = 0;
        ASSERT_TRUE(file.handle.ReadAt(0, read.data(), read.size(), got));
        EXPECT_EQ(read, Pattern(length, 2));
    }
    const std::string tooLong = prefix + std::string(5, 'q');
    WriteAll(tooLong, Pattern(1, 3));
    EXPECT_EQ(upload_->AddFile(plat::Widen(tooLong)), 0u);
    EXPECT_EQ(upload_->statusText(),
              u"파일(" + plat::Widen(tooLong) + u")을 여는데 실패하였습니다. Error Code = " +
                  plat::Widen(std::to_string(ENAMETOOLONG)));
}

TEST_F(FileTransferTest, CancelFromEitherSideEndsTheFileOnBoth) {
    AttachFileClient(*b_);
    Meet();
    const uint32_t first = upload_->AddFile(plat::Widen(Source("c1", Pattern(0x100000, 1))));
    const uint32_t second = upload_->AddFile(plat::Widen(Source("c2", Pattern(0x100000, 2))));
    ASSERT_TRUE(Pump([&] { return download_->files().size() == 2; }));
    CZTFUSControlFunc senderCancel(1001, kControlCancel, first);
    upload_->OnFunc(senderCancel);
    CZTFDSControlFunc receiverCancel(2001, kControlCancel, second);
    download_->OnFunc(receiverCancel);
    ASSERT_TRUE(Pump([&] {
        return StateOf(*download_, first) == kCancelledByUser && StateOf(*upload_, second) == kCancelledByUser;
    }));
    EXPECT_EQ(StateOf(*upload_, first), kCancelledByUser);
    EXPECT_EQ(StateOf(*download_, second), kCancelledByUser);
    // A cancelled file can be removed; an offered one cannot.
    CZTFDSControlFunc remove(2001, kControlRemove, second);
    download_->OnFunc(remove);
    EXPECT_EQ(download_->files().count(second), 0u);
    // Sent again once its file is gone, it fails to open, and the partner hears that it will not come.
    ASSERT_EQ(std::remove((sendFolder_ + "/c1").c_str()), 0);
    CZTFUSControlFunc resend(1001, kControlResend, first);
    upload_->OnFunc(resend);
    EXPECT_EQ(StateOf(*upload_, first), kOpenFailed);
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, first) == kOpenFailed; }));
}

// Records what the sessions hand to the chat log, in order: a line of a conversation, or its
// writing out (an empty text, flushed).
class RecordingChatLog final : public ChatLogHook {
public:
    struct Entry {
        uint64_t memberKey;
        std::u16string sender, text;
        bool flush;
    };
    void AddMessage(const CZTSessionMemberInfo& member, std::u16string_view, std::u16string_view senderName,
                    std::u16string_view text) override {
        entries.push_back({member.userKey, std::u16string(senderName), std::u16string(text), false});
    }
    void FlushWith(const CZTSessionMemberInfo& member) override { entries.push_back({member.userKey, {}, {}, true}); }
    // How often `text` went to the conversation with `key`, and whether each was written out after it.
    int Count(uint64_t key, std::u16string_view text, bool& flushedAfter) const {
        int count = 0;
        flushedAfter = true;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].flush || entries[i].memberKey != key || entries[i].text != text) continue;
            ++count;
            EXPECT_EQ(entries[i].sender, u"");
            const bool flushed = std::any_of(entries.begin() + long(i), entries.end(),
                                             [&](const Entry& e) { return e.flush && e.memberKey == key; });
            flushedAfter = flushedAfter && flushed;
        }
        return count;
    }
    std::vector<Entry> entries;
};

// Each side logs the offer, the end and the cancel of a file to the conversation with its partner,
// and the sender also a refused file; ends and refusals are written out at once.
TEST_F(FileTransferTest, BothSidesLogTheOfferTheEndAndTheCancelOfAFileToTheConversationWithThePartner) {
    RecordingChatLog log;
    CZTSession::SetChatLogHook(&log);
    a_->service().selfInfo().szNickName = u"Anna";
    b_->service().selfInfo().szNickName = u"Boris";
    AttachFileClient(*b_);
    const std::string donePath = Source("done.bin", Pattern(0x9000, 1));
    const std::string stoppedPath = Source("stopped.bin", Pattern(0x100000, 2));
    Meet();
    const uint32_t done = upload_->AddFile(plat::Widen(donePath));
    const uint32_t stopped = upload_->AddFile(plat::Widen(stoppedPath));
    EXPECT_EQ(upload_->AddFile(plat::Widen(sendFolder_)), 0u);
    ASSERT_TRUE(Pump([&] { return download_->files().size() == 2; }));
    Accept(done);
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, done) == kReceived && StateOf(*upload_, done) == kSent; }));
    CZTFUSControlFunc cancel(1001, kControlCancel, stopped);
    upload_->OnFunc(cancel);
    ASSERT_TRUE(Pump([&] { return StateOf(*download_, stopped) == kCancelledByUser; }));
    CZTSession::SetChatLogHook(nullptr);

    struct Line {
        uint64_t to;
        std::u16string text;
        bool writtenOut;
    };
    const Line lines[] = {
        {kB, u"Anna님이 \"" + plat::Widen(donePath) + u"\" 파일을 전송합니다.", false},
        {kB, u"Anna님이 \"" + plat::Widen(stoppedPath) + u"\" 파일을 전송합니다.", false},
        {kB, u"폴더는 보낼 수 없습니다.", true},
        {kB, u"\"done.bin\" 전송이 완료되었습니다.", true},
        {kB, u"\"stopped.bin\" 전송이 취소되었습니다.", true},
        {kA, u"Anna님이 \"done.bin\" 파일을 전송합니다.", false},
        {kA, u"Anna님이 \"stopped.bin\" 파일을 전송합니다.", false},
        {kA, u"\"done.bin\" 전송이 완료되었습니다.", true},
        {kA, u"\"stopped.bin\" 전송이 취소되었습니다.", true},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(plat::Narrow(line.text));
        bool flushed = false;
        EXPECT_EQ(log.Count(line.to, line.text, flushed), 1);
        if (line.writtenOut) {
            EXPECT_TRUE(flushed);
        }
    }
    EXPECT_EQ(log.entries.size() - std::size_t(std::count_if(log.entries.begin(), log.entries.end(),
                                                              [](const auto& e) { return e.flush; })),
              std::size(lines))
        << "a line more than those above";
}

// A partner played by the test: it makes the room, and the download session joins it.
class HostilePartnerTest : public FileTransferTest {
protected:
    void JoinPartner() {
        partner_ = &raw_.Connect(central_.Port());
        qsession::RawMembers::Send(*partner_, qsession::Join(kKey, qsession::Member(kA, u"a")));
        ASSERT_TRUE(raw_.Next<CReplySessionRequestPacket>(*partner_));
        download_ = std::make_unique<CZTFileDownloadSession>(*b_, 2001, kGame, 1, kA, kGame, 1);
        download_->SetSessionKey(kKey, false);
        download_->SetDownloadDir(plat::Widen(receiveFolder_));
        ASSERT_TRUE(download_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
        ASSERT_TRUE(PumpBoth([&] { return download_->status() == CZTSession::kStatus_SessionEstablished; }));
        ASSERT_TRUE(raw_.Next<CSessionControlPacket>(*partner_));
    }
    bool PumpBoth(const std::function<bool()>& done) {
        return raw_.PumpUntil([&] {
            Step();
            return done();
        });
    }
    void Offer(uint32_t id, std::u16string_view name, uint32_t size) {
        auto* offer = new CSendFilePacket;
        offer->fileId = id;
        offer->fileName = name;
        offer->fileSize = size;
        offer->lastWriteTime = plat::ToFileTime(1700000000, 0);
        qsession::RawMembers::Send(*partner_, offer);
    }
    // The partner's next packet of class P, the download session served meanwhile.
    template <class P>
    std::unique_ptr<P, qsession::ReleasePacket> Next() {
        PumpBoth([&] { return !partner_->received.empty() || partner_->closed; });
        qsession::HeldPacket held = raw_.Next<P>(*partner_);
        return std::unique_ptr<P, qsession::ReleasePacket>(static_cast<P*>(held.release()));
    }
    void Data(uint32_t id, uint32_t offset, Bytes data) {
        auto* chunk = new CFileDataPacket;
        chunk->fileId = id;
        chunk->offset = offset;
        chunk->data = std::move(data);
        qsession::RawMembers::Send(*partner_, chunk);
    }

    // The partner joins the room of an upload session that invites it, as its receiver.
    void ReceiveFromUpload() {
        OpenUpload();
        partner_ = &raw_.Connect(central_.Port());
        qsession::RawMembers::Send(*partner_, qsession::Join(kKey, qsession::Member(kB, u"b")));
        ASSERT_TRUE(raw_.Next<CReplySessionRequestPacket>(*partner_));
        ASSERT_TRUE(PumpBoth([&] { return upload_->status() == CZTSession::kStatus_SessionEstablished; }));
    }
    // The next file packet the partner receives (the room's member news passed over).
    qsession::HeldPacket NextFilePacket() {
        for (;;) {
            PumpBoth([&] { return !partner_->received.empty() || partner_->closed; });
            if (partner_->received.empty()) return nullptr;
            qsession::HeldPacket p = std::move(partner_->received.front());
            partner_->received.pop_front();
            if (!dynamic_cast<CSessionControlPacket*>(p.get())) return p;
        }
    }
    template <class P>
    void Ask(uint32_t id, uint32_t offset) {
        auto* p = new P;
        p->fileId = id;
        p->offset = offset;
        qsession::RawMembers::Send(*partner_, p);
    }

    qsession::RawMembers raw_;
    qsession::RawMembers::Client* partner_ = nullptr;
};

// The sender keeps two chunks in flight: a request sends the first two, each acknowledgement the one
// two chunks on, and the acknowledgement of the last chunk completes the file; an acknowledgement of
// any chunk but the oldest in flight sends nothing and counts for nothing, and a request past the end
// fails the file.
TEST_F(HostilePartnerTest, TheSenderKeepsTwoChunksInFlightAndCompletesOnTheLastAcknowledgement) {
    const Bytes bytes = Pattern(0x18000, 5);
    ReceiveFromUpload();
    const uint32_t id = upload_->AddFile(plat::Widen(Source("paced.bin", bytes)));
    const uint32_t small = upload_->AddFile(plat::Widen(Source("small.bin", Pattern(10, 6))));
    for (uint32_t offered : {id, small}) {
        auto offer = NextFilePacket();
        ASSERT_TRUE(offer && dynamic_cast<CSendFilePacket*>(offer.get()));
        EXPECT_EQ(static_cast<CSendFilePacket&>(*offer).fileId, offered);
    }
    const auto chunkAt = [&](uint32_t offset) {
        auto packet = NextFilePacket();
        auto* chunk = dynamic_cast<CFileDataPacket*>(packet.get());
        ASSERT_NE(chunk, nullptr) << "no chunk at " << offset;
        EXPECT_EQ(chunk->fileId, id);
        EXPECT_EQ(chunk->offset, offset);
        ASSERT_EQ(chunk->data.size(), kChunkSize);
        EXPECT_TRUE(std::equal(chunk->data.begin(), chunk->data.end(), bytes.begin() + offset));
    };
    Ask<CGetFilePacket>(id, 0);
    chunkAt(0);
    chunkAt(0x8000);
    Ask<CFileAckPacket>(id, 0x8000);  // out of turn: nothing goes, or it would come before the next
    Ask<CFileAckPacket>(id, 0);
    chunkAt(0x10000);
    Ask<CFileAckPacket>(id, 0x10000);  // 0x8000 is still the oldest in flight: not the end yet
    Ask<CFileAckPacket>(id, 0x8000);
    Ask<CGetFilePacket>(small, 0);  // a packet the sender answers, to see that the two before were taken
    auto marker = NextFilePacket();
    ASSERT_TRUE(marker && dynamic_cast<CFileDataPacket*>(marker.get()));
    EXPECT_EQ(static_cast<CFileDataPacket&>(*marker).fileId, small);
    EXPECT_EQ(StateOf(*upload_, id), kSending);
    Ask<CFileAckPacket>(id, 0x10000);
    ASSERT_TRUE(PumpBoth([&] { return StateOf(*upload_, id) == kSent; }));
    EXPECT_EQ(upload_->files().at(id).position, 0x18000u);

    Ask<CFileAckPacket>(small, 0);
    ASSERT_TRUE(PumpBoth([&] { return StateOf(*upload_, small) == kSent; }));
    const uint32_t past = upload_->AddFile(plat::Widen(Source("past.bin", Pattern(10, 7))));
    ASSERT_TRUE(NextFilePacket());  // its offer
    Ask<CGetFilePacket>(past, 11);
    auto cancel = NextFilePacket();
    ASSERT_TRUE(cancel && dynamic_cast<CCancelFilePacket*>(cancel.get()));
    EXPECT_EQ(static_cast<CCancelFilePacket&>(*cancel).fileId, past);
    EXPECT_EQ(static_cast<CCancelFilePacket&>(*cancel).reason, kReadFailed);
    EXPECT_EQ(StateOf(*upload_, past), kReadFailed);
}

// A partner that acknowledges the first chunk over and over and never reads: each repeat used to send another chunk,
// so the sender's queue and the way to the partner grew by a chunk per acknowledgement. Only the first is taken.
TEST_F(HostilePartnerTest, RepeatedAcknowledgementsOfTheFirstChunkSendOneChunkMoreInAll) {
    ReceiveFromUpload();
    struct Seen {
        std::atomic<int> chunks{0};
        std::atomic<bool> marker{false};
    };
    const auto seen = std::make_shared<Seen>();
    const uint32_t id = upload_->AddFile(plat::Widen(Source("big.bin", Pattern(1000 * 1000, 3))));
    const uint32_t marker = upload_->AddFile(plat::Widen(Source("marker.bin", Pattern(10, 4))));
    central_.SetFilePacketHook([seen, id, marker](CSPacket& packet) {
        if (auto* chunk = dynamic_cast<CFileDataPacket*>(&packet)) {
            if (chunk->fileId == id) ++seen->chunks;
            if (chunk->fileId == marker) seen->marker = true;
        }
        return true;
    });
    Ask<CGetFilePacket>(id, 0);
    for (int i = 0; i < 3000; ++i) Ask<CFileAckPacket>(id, 0);
    // The sender answers the marker's request only after every acknowledgement before it, and its chunks pass the
    // server in the order they were sent.
    Ask<CGetFilePacket>(marker, 0);
    ASSERT_TRUE(Pump([&] { return seen->marker.load(); }));  // the partner's side is never read meanwhile
    central_.SetFilePacketHook({});
    EXPECT_EQ(seen->chunks.load(), 3);  // 0 and 0x8000 for the request, 0x10000 for the first acknowledgement
    EXPECT_EQ(upload_->files().at(id).ignoredAcks, 2999u);
    EXPECT_EQ(StateOf(*upload_, id), kSending);
}

// A partner's cancel never reads as a success or as a file on its way, whatever reason it gives: the file ends
// cancelled. A half-received file keeps its own time, not the one the offer named.
TEST_F(HostilePartnerTest, APartnersCancelOfAHalfReceivedFileEndsItCancelledNeverReceived) {
    AttachFileClient(*b_);
    JoinPartner();
    const struct {
        uint32_t reason, state;
    } cases[] = {{kReceived, kCancelledByUser}, {kReceiving, kCancelledByUser}, {kSent, kCancelledByUser},
                 {kCancelledByUser, kCancelledByUser}, {kReadFailed, kReadFailed}};
    uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string name = "half" + std::to_string(++id);
        Offer(id, plat::Widen(name), 100);
        ASSERT_TRUE(PumpBoth([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
        Accept(id);
        ASSERT_TRUE(Next<CGetFilePacket>());
        Data(id, 0, Bytes(50, 1));
        ASSERT_TRUE(Next<CFileAckPacket>());
        auto* cancel = new CCancelFilePacket;
        cancel->fileId = id;
        cancel->reason = c.reason;
        qsession::RawMembers::Send(*partner_, cancel);
        ASSERT_TRUE(PumpBoth([&] { return !download_->files().at(id).handle.IsOpen(); }));
        EXPECT_EQ(StateOf(*download_, id), c.state);
        // Kept under the receiver's own name, for a resume; nothing stands under the offered one.
        const auto kept = plat::GetFileInfo(plat::Narrow(download_->files().at(id).path));
        ASSERT_TRUE(kept);
        EXPECT_NE(kept->lastWriteTime, plat::ToFileTime(1700000000, 0));
        EXPECT_FALSE(std::filesystem::exists(receiveFolder_ + "/" + name));
    }
}

TEST_F(HostilePartnerTest, APartnersCancelOfAFileBeingSentEndsItCancelledNeverSent) {
    ReceiveFromUpload();
    const struct {
        uint32_t reason, state;
    } cases[] = {{kSent, kCancelledByUser}, {kReceived, kCancelledByUser}, {kOffered, kCancelledByUser},
                 {kWriteFailed, kWriteFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const uint32_t id =
            upload_->AddFile(plat::Widen(Source("sent" + std::to_string(c.reason), Pattern(0x20000, 5))));
        Ask<CGetFilePacket>(id, 0);
        ASSERT_TRUE(PumpBoth([&] { return StateOf(*upload_, id) == kSending; }));
        auto* cancel = new CCancelFilePacket;
        cancel->fileId = id;
        cancel->reason = c.reason;
        qsession::RawMembers::Send(*partner_, cancel);
        ASSERT_TRUE(PumpBoth([&] { return StateOf(*upload_, id) != kSending; }));
        EXPECT_EQ(StateOf(*upload_, id), c.state);
        EXPECT_FALSE(upload_->files().at(id).handle.IsOpen());
    }
}

TEST_F(HostilePartnerTest, OfferedNamesStayInsideTheDownloadFolder) {
    const struct {
        std::u16string offered;
        std::u16string stored;  // empty: refused
    } names[] = {
        {u"../x", u"x"},   {u"/etc/evil", u"evil"}, {u"..\\..\\y", u"y"}, {u"a/b/../c", u"c"},
        {u"..", u""},      {u".", u""},             {u"", u""},           {u"dir/", u""},
        {std::u16string(300, u'n'), std::u16string(255, u'n')},  // cut to what the offer carries
        {std::u16string(200, u'한'), u""},  // 600 bytes: longer than a name the folder takes
    };
    AttachFileClient(*b_);
    JoinPartner();
    uint32_t id = 0;
    for (const auto& c : names) {
        SCOPED_TRACE(plat::Narrow(c.offered));
        Offer(++id, c.offered, 3);
        ASSERT_TRUE(PumpBoth([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
        Accept(id);
        if (c.stored.empty()) {
            EXPECT_EQ(StateOf(*download_, id), kOpenFailed);
            auto cancel = Next<CCancelFilePacket>();
            ASSERT_TRUE(cancel);
            EXPECT_EQ(cancel->reason, kOpenFailed);
            continue;
        }
        auto request = Next<CGetFilePacket>();
        ASSERT_TRUE(request);
        Data(id, 0, {1, 2, 3});
        ASSERT_TRUE(Next<CFileAckPacket>());
        EXPECT_EQ(StateOf(*download_, id), kReceived);
        EXPECT_EQ(ReadAll(receiveFolder_ + "/" + plat::Narrow(c.stored)), (Bytes{1, 2, 3}));
    }
    EXPECT_FALSE(std::filesystem::exists(root() + "/x"));
    EXPECT_FALSE(std::filesystem::exists(root() + "/y"));
}

TEST_F(HostilePartnerTest, DataOutOfPlaceOrPastTheSizeIsRefusedBeforeItIsWritten) {
    AttachFileClient(*b_);
    JoinPartner();
    const struct {
        const char* name;
        uint32_t offset;
        Bytes data;
    } cases[] = {
        {"a hole before the data", 0x1000, Bytes(16, 1)},
        {"far past the end", 0xFFFFFF00u, Bytes(16, 1)},
        {"longer than announced", 0, Bytes(101, 1)},
    };
    uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string name = plat::Widen(std::string("bad") + std::to_string(++id));
        Offer(id, name, 100);
        ASSERT_TRUE(PumpBoth([&] { return StateOf(*download_, id) == kOfferedByPartner; }));
        Accept(id);
        ASSERT_TRUE(Next<CGetFilePacket>());
        Data(id, c.offset, c.data);
        auto cancel = Next<CCancelFilePacket>();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->reason, kWriteFailed);
        EXPECT_EQ(StateOf(*download_, id), kWriteFailed);
        EXPECT_EQ(std::filesystem::file_size(plat::Narrow(download_->files().at(id).path)), 0u);
        EXPECT_FALSE(std::filesystem::exists(receiveFolder_ + "/" + plat::Narrow(name)));
    }
}

// A link planted under the name is left alone, as any file there is: the file arrives beside it.
TEST_F(HostilePartnerTest, ALinkPlantedUnderTheNameIsNotFollowed) {
    AttachFileClient(*b_);
    const std::string outside = root() + "/outside";
    WriteAll(outside, {9, 9});
    std::filesystem::create_symlink(outside, receiveFolder_ + "/link");
    JoinPartner();
    Offer(1, u"link", 2);
    ASSERT_TRUE(PumpBoth([&] { return StateOf(*download_, 1) == kOfferedByPartner; }));
    Accept(1);
    ASSERT_TRUE(Next<CGetFilePacket>());
    Data(1, 0, {1, 2});
    ASSERT_TRUE(Next<CFileAckPacket>());
    EXPECT_EQ(StateOf(*download_, 1), kReceived);
    EXPECT_EQ(ReadAll(receiveFolder_ + "/link (1)"), (Bytes{1, 2}));
    EXPECT_EQ(ReadAll(outside), (Bytes{9, 9}));
    EXPECT_TRUE(std::filesystem::is_symlink(receiveFolder_ + "/link"));
}

TEST_F(HostilePartnerTest, OffersPastTheLimitOrWithoutAFileClientAreCancelled) {
    JoinPartner();
    Offer(1, u"nobody", 1);
    auto none = Next<CCancelFilePacket>();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->reason, kPartnerNoClient);
    EXPECT_TRUE(download_->files().empty());
    AttachFileClient(*b_);
    for (uint32_t id = 1; id <= kMaxFiles; ++id) Offer(id, u"f" + plat::Widen(std::to_string(id)), 1);
    ASSERT_TRUE(PumpBoth([&] { return download_->files().size() == kMaxFiles; }));
    Offer(kMaxFiles + 1, u"over", 1);
    auto full = Next<CCancelFilePacket>();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->fileId, kMaxFiles + 1);
    EXPECT_EQ(full->reason, kPartnerFull);
}

// A folder that exists but takes no new file is refused as a missing one is. The tests run as root, who writes into a
// folder of any mode; /proc is a folder in which nobody, root included, can make a file (the kernel's file system
// takes no new entries), as a folder without write permission is for its user.
TEST_F(FileTransferTest, TheDownloadFolderChangesOnlyToAnExistingFolderThatTakesNewFiles) {
    download_ = std::make_unique<CZTFileDownloadSession>(*b_, 2001, kGame, 1, kA, kGame, 1);
    download_->SetDownloadDir(plat::Widen(receiveFolder_));
    const std::u16string before = download_->downloadDir();
    for (const std::string& bad : {receiveFolder_ + "/missing", sendFolder_ + "/afile", std::string("/proc")}) {
        SCOPED_TRACE(bad);
        WriteAll(sendFolder_ + "/afile", {1});
        CZTFDSSetDownloadDirFunc set(2001, plat::Widen(bad).c_str());
        download_->OnFunc(set);
        EXPECT_EQ(set.replyResult, 0u);
        EXPECT_EQ(download_->downloadDir(), before);
    }
    CZTFDSSetDownloadDirFunc good(2001, plat::Widen(sendFolder_).c_str());
    download_->OnFunc(good);
    EXPECT_EQ(good.replyResult, 1u);
    EXPECT_EQ(download_->downloadDir(), plat::Widen(sendFolder_));
    CZTFDSGetDownloadDirFunc get(2001);
    download_->OnFunc(get);
    EXPECT_EQ(get.downloadDir.view(), plat::Widen(sendFolder_));
    // The check leaves nothing behind in the folder it took.
    for (const auto& entry : std::filesystem::directory_iterator(sendFolder_))
        EXPECT_FALSE(filetransfer::IsReceiveName(entry.path().filename().string())) << entry.path();
}

using WhiteboardTest = FileTransferTest;

TEST_F(WhiteboardTest, MessagesUpToTheLimitPassAndLongerOnesOrEarlyOnesAreNotSent) {
    AttachFileClient(*a_, kSessionFlagWhiteboard);
    AttachFileClient(*b_, kSessionFlagWhiteboard);
    boardA_ = std::make_unique<CZTWBSession>(*a_, 1001, 0, 0, 0, kGame, 1, kB, kGame, 1);
    boardA_->SetSessionKey(kKey, true);
    boardA_->AddInvitee(kB, kGame, 1);
    ASSERT_TRUE(boardA_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return boardA_->status() == CZTSession::kStatus_Inviting; }));
    boardA_->SendWBMessage(1, Pattern(10, 1));  // nobody to draw for yet
    boardB_ = std::make_unique<CZTWBSession>(*b_, 2001, 0, 1, 0, kGame, 1, kA, kGame, 1);
    boardB_->SetSessionKey(kKey, false);
    ASSERT_TRUE(boardB_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] {
        return boardA_->status() == CZTSession::kStatus_SessionEstablished &&
               boardB_->status() == CZTSession::kStatus_SessionEstablished;
    }));
    b_->TakeEventCodes();
    const Bytes limit = Pattern(0x8000, 2), compressible(20000, 'a');
    boardA_->SendWBMessage(2, Pattern(0x8001, 3));
    boardA_->SendWBMessage(3, {});
    boardA_->SendWBMessage(4, limit);
    boardA_->SendWBMessage(5, compressible);
    std::vector<Bytes> drawn;
    ASSERT_TRUE(Pump([&] {
        for (auto& event : b_->service().pendingEvents().TakeAll()) {
            if (auto* message = dynamic_cast<CZTWSWhiteBoardMsgReceivedEvent*>(event.get()))
                drawn.emplace_back(message->data, message->data + message->length);
        }
        return drawn.size() >= 2;
    }));
    // The first to arrive is the one at the limit: the early, the long and the empty ones never left.
    EXPECT_EQ(drawn[0], limit);
    EXPECT_EQ(drawn[1], compressible);
}

TEST_F(WhiteboardTest, WithoutAClientThatShowsWhiteboardsTheInvitedSideLeaves) {
    AttachFileClient(*a_, kSessionFlagWhiteboard);
    boardA_ = std::make_unique<CZTWBSession>(*a_, 1001, 0, 0, 0, kGame, 1, kB, kGame, 1);
    boardA_->SetSessionKey(kKey, true);
    boardA_->AddInvitee(kB, kGame, 1);
    ASSERT_TRUE(boardA_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return boardA_->status() == CZTSession::kStatus_Inviting; }));
    boardB_ = std::make_unique<CZTWBSession>(*b_, 2001, 0, 1, 0, kGame, 1, kA, kGame, 1);
    boardB_->SetSessionKey(kKey, false);
    ASSERT_TRUE(boardB_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return boardB_->status() == CZTSession::kStatus_Closed; }));
    const std::vector<uint32_t> codes = b_->TakeEventCodes();
    EXPECT_EQ(std::find(codes.begin(), codes.end(), 0xA002u), codes.end());  // never announced as established
}

// Declined while inviting, under a scripted session server, the whiteboard leaves its room with one leave (53) and
// ends closed when the server closes it. The whiteboard message sent after the refusal marks where the next packet
// out would be: a second leave used to come there.
TEST_F(WhiteboardTest, ADeclinedInvitationLeavesTheRoomOnce) {
    AttachFileClient(*a_, kSessionFlagWhiteboard);
    qpeer::FramePeer server;
    qpeer::FrameScript script;
    auto* created = new CReplySessionRequestPacket;
    created->sessionKey = kKey;
    created->result = 0;
    created->members = {qsession::Member(kA, u"a")};
    script.Expect(1).Send(qnet::WireOf(created)).Expect(2).Close();
    ASSERT_TRUE(server.Start(std::move(script)));
    boardA_ = std::make_unique<CZTWBSession>(*a_, 1001, 0, 0, 0, kGame, 1, kB, kGame, 1);
    boardA_->SetSessionKey(kKey, true);
    boardA_->AddInvitee(kB, kGame, 1);
    ASSERT_TRUE(boardA_->ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return boardA_->status() == CZTSession::kStatus_Inviting; }));

    boardA_->OnInviteRejected(u"b", u"B", 1);
    boardA_->SendWBMessage(7, {1, 2, 3});
    ASSERT_TRUE(server.Finish(kBound)) << server.Failure();
    std::vector<uint16_t> codes;
    for (const qpeer::ReceivedFrame& frame : server.Frames()) codes.push_back(frame.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{50, 53, 61}));
    ASSERT_TRUE(Pump([&] { return boardA_->status() == CZTSession::kStatus_Closed; }));
    EXPECT_FALSE(boardA_->alive());
}

}  // namespace
