/*
 * Checks the file-transfer sessions against a recording host: which lists they keep, which
 * notifications they pass on and which process presents a new download. CheckFileList runs one
 * scenario for both kinds of session through small wrappers that add the type number, and the
 * download test walks a table of conditions. The host is shared by the runs inside a test, so each
 * run clears its records first.
 */
#include "client/objects/file_session_objects.h"

#include <gtest/gtest.h>

#include "client/objects/session_object_testing.h"

namespace {

using Upload = qtest::ExposedSession<CZTFileUploadSessionObject>;
using Download = qtest::ExposedSession<CZTFileDownloadSessionObject>;

class FileSessionObjectsTest : public qtest::SessionObjectTest {
protected:
    // Numbers the files from 1 in the order given, so a.txt and b.txt become 1 and 2.
    static std::vector<CZTFileEvent> Files(std::initializer_list<const char16_t*> names) {
        std::vector<CZTFileEvent> files;
        uint32_t number = 0;
        for (const char16_t* name : names) {
            CZTFileEvent file;
            file.fileNumber = ++number;
            file.fileName = name;
            files.push_back(file);
        }
        return files;
    }

    // Feeds two file lists to the object and asks for the list twice; checks what the host sees.
    template <class Object, class FilesEvent>
    void CheckFileList(uint32_t flags, std::size_t relayed) {
        host.Clear();
        host.notificationFlags = flags;
        Object object(host, kKey, qtest::SessionRecord(Object::kType));
        Register(object);
        FilesEvent first(kKey, Files({u"a.txt", u"b.txt"}));
        // Shorter than the first list and with another name, so appending to the old list or
        // keeping it would fail the checks below.
        FilesEvent second(kKey, Files({u"c.txt"}));
        object.OnEvent(&first);
        object.OnEvent(&second);
        EXPECT_EQ(second.handled, 1u);
        EXPECT_EQ(host.windowPosts().size(), relayed);
        for (int ask = 0; ask < 2; ++ask) {  // the kept list stays
            CZTFUDSGetFileEventFunc request(kKey);
            EXPECT_EQ(object.OnFunc(&request), 1);
            EXPECT_EQ(request.replyResult, 1u);
            ASSERT_EQ(request.items.size(), 1u);
            EXPECT_EQ(request.items[0].fileName, u"c.txt");
        }
        EXPECT_EQ(host.sentCodes(), std::vector<uint32_t>{0xC004});  // the registration's claim alone
    }
};

// CheckFileList reads kType to build a session record of the matching type.
struct UploadOf : Upload {
    static constexpr uint32_t kType = 2;
    using Upload::Upload;
};
struct DownloadOf : Download {
    static constexpr uint32_t kType = 3;
    using Download::Download;
};

TEST_F(FileSessionObjectsTest, TheLastFileListIsKeptAndPassedOnOnlyWhenTheHostWantsFileTransfers) {
    // 0x5 sets other flags but not 0x2, so a test for merely nonzero flags would fail here: 0x5 &
    // 0x2 is 0, and nothing may be relayed.
    for (const uint32_t flags : {0x2u, 0x5u}) {
        SCOPED_TRACE(flags);
        const std::size_t relayed = (flags & 0x2) ? 2 : 0;
        CheckFileList<UploadOf, CZTFUSFileUploadEventReceivedEvent>(flags, relayed);
        CheckFileList<DownloadOf, CZTFDSFileDownloadEventReceivedEvent>(flags, relayed);
    }
}

TEST_F(FileSessionObjectsTest, TheOtherKindsFileListIsNotTheObjects) {
    Upload upload(host, kKey, qtest::SessionRecord(2));
    CZTFDSFileDownloadEventReceivedEvent downloadFiles(kKey, Files({u"x"}));
    // Neither the upload class nor its base takes this event, so handled stays 0 and the list
    // empty.
    upload.OnEvent(&downloadFiles);
    EXPECT_EQ(downloadFiles.handled, 0u);
    EXPECT_TRUE(upload.fileEvents().empty());
}

TEST_F(FileSessionObjectsTest, ADownloadIsPresentedByTheProcessThatHasItsWindowOrIsToTakeIt) {
    const CZTSessionMemberInfo ann = qtest::SessionMember(0x100000001, u"Ann");
    struct Case {
        const char* name;
        uint32_t flags;
        bool registered;
        int takenIn;
        bool ownForeground;
        uint32_t servingProcess;
        uint32_t receiversLeft;
        bool presented;
    } const cases[] = {
        {"registered", 0x2, true, 1, false, 1, 3, true},
        {"in front, unserved", 0x2, false, 0, true, 0, 3, true},
        {"last receiver", 0x2, false, 0, false, 1, 1, true},
        {"taken elsewhere", 0x2, false, 1, true, 0, 1, false},
        {"not in front", 0x2, false, 0, false, 0, 2, false},
        {"in front, served elsewhere", 0x2, false, 0, true, 1, 2, false},
        {"file transfers not wanted", 0x5, true, 0, true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Clear();
        host.notificationFlags = c.flags;
        Download download(host, kKey, qtest::SessionRecord(3));
        if (c.registered) Register(download);
        // Drops what registering left behind, so the counts below cover the established event
        // alone.
        host.Clear();
        OwnForeground(c.ownForeground);
        // servingProcess matters only as zero or not: a nonzero value becomes OtherProcess() in
        // the record.
        CZTGSSessionEstablishedEvent established(kKey, qtest::SessionRecord(3, c.servingProcess ? OtherProcess() : 0),
                                                 {ann, ann}, c.takenIn);
        // A caller value of 1 makes an unregistered process take the download only while the
        // return value is still 0, as "last receiver" and "taken elsewhere" show.
        established.SetCallerValue(c.receiversLeft);
        download.OnEvent(&established);
        EXPECT_EQ(established.handled, 1u);
        EXPECT_EQ(download.members().size(), 2u);  // kept in any case
        EXPECT_EQ(host.clientPosts().size(), c.presented ? 1u : 0u);
        // A registered object posts at once (1 + 0); an unregistered one queues until the Register
        // below (0 + 1).
        EXPECT_EQ(host.windowPosts().size() + download.queued(), c.presented ? 1u : 0u);
        EXPECT_EQ(established.GetReturnValue(), c.presented ? 1 : c.takenIn);
        if (c.presented) {
            // The notification itself is passed on; the object makes no new one.
            Register(download);
            const auto passed = host.windowPosts().back().As<CZTGSSessionEstablishedEvent>();
            ASSERT_TRUE(passed);
            EXPECT_EQ(passed->value, c.takenIn);
        }
    }
}

}  // namespace
