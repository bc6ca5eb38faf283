/*
 * Formats UTF-16 text, converts it to UTF-8 and sends it both to a log file and to the standard
 * error. The CLogFile constructor chooses the name and opens the file; if that fails, the object
 * stays usable but its writes return early. Writing takes the recursive lock_ first, then runs
 * through Format and Emit, which rely on the caller holding it. A daily log changes files inside
 * WriteArgs, the one place that compares dates. The check log is a single CLogFile for the whole
 * process, created at the first line, and its text is masked before it gets there.
 */
#include "infra/log_file.h"

#include "infra/secret_mask.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kCheckLogUnits = 8192;  // the check log's line buffer, terminator included

// Month and day are padded with zeros, so 9 March 2012 gives "x.2012.03.09.log" and names sort by
// date.
std::u16string DailyName(std::u16string_view base, const plat::SystemTime& t) {
    return plat::FormatWide(u"%s.%04d.%02d.%02d.log", base, t.wYear, t.wMonth, t.wDay);
}

// "\" in these names is a path separator here, as in the "%s\%s" join of folder and file.
std::string FileSystemPath(std::u16string_view path) {
    std::string out = plat::Narrow(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

}  // namespace

BaseLogFile::BaseLogFile(int truncate, int daily, int reserved, int millisecondStamps, int timestamps)
    : truncate_(truncate), daily_(daily), reserved_(reserved), millisecondStamps_(millisecondStamps),
      timestamps_(timestamps) {}

// The base drops what it is given, so a plain BaseLogFile works as a log that goes nowhere.
void BaseLogFile::WriteArgs(std::u16string_view, std::span<const plat::FormatArg>) {}
void BaseLogFile::WriteRawArgs(std::u16string_view, std::span<const plat::FormatArg>) {}
int BaseLogFile::Flush() { return 1; }

CLogFile::CLogFile(std::u16string_view baseName, int truncate, int daily, int reserved, int millisecondStamps,
                   int timestamps, int nameKind, const char16_t* suffix, const char16_t* folder, int flushEachLine)
    : BaseLogFile(truncate, daily, reserved, millisecondStamps, timestamps), baseName_(baseName),
      flushEachLine_(flushEachLine) {
    // This return and the one after MakeFolders leave file_ closed and path_ empty, the state in
    // which later writes do nothing and Flush returns 0.
    if (baseName_.size() >= kBaseNameUnits) return;  // refused rather than cut to another file's name
    if (folder && *folder) {
        if (!plat::MakeFolders(FileSystemPath(folder))) return;
        folder_ = folder;
    }
    std::u16string fileName;
    // Daily naming wins over `nameKind`, and the suffix is then ignored.
    if (daily_) {
        const plat::SystemTime now = plat::GetLocalTime();
        fileName = DailyName(baseName_, now);
        // Without this the first WriteArgs would take today for a new day and reopen the file
        // truncated, losing the lines it was opened to append to.
        currentDay_ = now.wDay;
    } else if (nameKind == 1) {
        fileName = suffix ? plat::FormatWide(u"%s.%s.log", baseName_, suffix) : plat::FormatWide(u"%s.log", baseName_);
    } else if (nameKind == 2) {
        fileName = plat::FormatWide(u"%s.%d.log", baseName_, plat::CurrentProcessId());
    } else {
        std::u16string_view base = baseName_;
        // Only a first ".log" that is also the end is removed. "app.log" has it at 3, and 3 + 4 is
        // its length 7, so the base is "app"; "a.log.log" has it at 1, and 5 is not 9, so the name
        // becomes "a.log.log.log".
        const std::size_t dot = base.find(u".log");
        if (dot != std::u16string_view::npos && dot + 4 == base.size()) base.remove_suffix(4);
        fileName = plat::FormatWide(u"%s.log", base);
    }
    const std::string path = PathFor(fileName);
    if (file_.Open(path, truncate_ != 0)) path_ = path;
}

CLogFile::~CLogFile() {
    if (ownsFile_) file_.Close();
}

// Without a folder the name is used as it stands, so a base name may carry its own path, as the
// one from check.ini does.
std::string CLogFile::PathFor(const std::u16string& fileName) const {
    return FileSystemPath(folder_.empty() ? fileName : folder_ + u"/" + fileName);
}

std::u16string CLogFile::Format(std::u16string_view format, std::span<const plat::FormatArg> args) const {
    std::u16string text = plat::FormatWideArgs(format, args);
    // The limit counts UTF-16 units of the text alone; WriteArgs adds the stamp and the line end
    // afterwards, so they survive the cut.
    if (text.size() > kLineBufferUnits - 1) text.resize(kLineBufferUnits - 1);
    return text;
}

// Call with lock_ held: that keeps the pieces of two threads from mixing, in the file and in the
// echo alike.
void CLogFile::Emit(const std::string& bytes) {
    file_.Write(bytes);
    plat::WriteStandardError(bytes);
    if (flushEachLine_) file_.Flush();
}

void CLogFile::WriteArgs(std::u16string_view format, std::span<const plat::FormatArg> args) {
    std::lock_guard lock(lock_);
    if (!file_.isOpen()) return;
    // One clock reading serves both the day check and the stamp, so a line cannot carry another
    // date than the file it goes to.
    const plat::SystemTime t = plat::GetLocalTime();
    if (daily_ && t.wDay != currentDay_) {
        // The new day's file starts empty; when it cannot be opened the log stays silent.
        file_.Close();
        path_.clear();
        const std::string path = PathFor(DailyName(baseName_, t));
        currentDay_ = t.wDay;
        // After a failed open, the isOpen check at the top ends later calls before they reach this
        // point, so the open is not tried again, even on the next day.
        if (!file_.Open(path, true)) return;
        path_ = path;
    }
    const std::u16string text = Format(format, args);
    std::u16string line;
    if (!timestamps_) {
        line = plat::FormatWide(u"%s\n", text);
    } else if (millisecondStamps_) {
        line = plat::FormatWide(u"%04d/%02d/%02d %02d:%02d:%02d.%03d, %s\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                                t.wMinute, t.wSecond, t.wMilliseconds, text);
    } else {
        line = plat::FormatWide(u"[%02d/%02d %02d:%02d:%02d] %s\n", t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                text);
    }
    Emit(plat::Narrow(line));
}

void CLogFile::WriteRawArgs(std::u16string_view format, std::span<const plat::FormatArg> args) {
    std::lock_guard lock(lock_);
    if (!file_.isOpen()) return;
    // No date check here: raw text after midnight still goes to the old day's file until a
    // WriteArgs call switches it.
    Emit(plat::Narrow(Format(format, args)));
}

int CLogFile::Flush() {
    std::lock_guard lock(lock_);
    if (!file_.isOpen()) return 0;
    // Goes through WriteArgs, so the line is stamped like any other and may itself switch to a new
    // day's file before the flush.
    Write(u"Log Flushed!");
    return file_.Flush() ? 1 : 0;
}

std::string CLogFile::path() const {
    // WriteArgs replaces path_ at a day change, so the copy is made under the lock.
    std::lock_guard lock(lock_);
    return path_;
}

std::unique_ptr<CLogFile> OpenCheckLog(const std::string& programFolder) {
    std::unique_ptr<CLogFile> log;
    if (!programFolder.empty()) {
        const std::string ini = programFolder + "/check.ini";
        const int daily = static_cast<int>(plat::GetPrivateProfileInt(u"LOG", u"daily", 0, ini));
        const std::u16string path = plat::GetPrivateProfileString(u"LOG", u"path", u"", 260, ini);
        // Once a path is configured this log is kept even if its file could not be opened;
        // "check.log" is the choice for a missing path, not for a failed open.
        if (!path.empty()) log = std::make_unique<CLogFile>(path, 0, daily != 0, 0, 0, 1, 0, nullptr, nullptr, 1);
    }
    if (!log) log = std::make_unique<CLogFile>(u"check", 0, 0, 1, 0, 1, 0, nullptr, nullptr, 1);
    log->Write(u"Check Start!");
    return log;
}

void WriteCheckLogArgs(std::u16string_view format, std::span<const plat::FormatArg> args) {
    // Created under a lock: two threads writing the first lines at once must not open two logs.
    static std::mutex creation;
    // release() below gives up ownership and nothing here deletes the log, so it stays available
    // to code that runs late in the process.
    static CLogFile* checkLog = nullptr;
    CLogFile* log = nullptr;
    {
        // Guards only the creation and the pointer; the write itself happens outside, under the
        // log's own lock_.
        std::lock_guard lock(creation);
        if (!checkLog) {
            const std::string exe = plat::ExecutablePath();
            checkLog = OpenCheckLog(exe.empty() ? std::string() : plat::ParentFolder(exe)).release();
        }
        log = checkLog;
    }
    // The check log is a plain file beside the program, and its lines go to the standard error too.
    std::u16string text = MaskSecrets(plat::FormatWideArgs(format, args));
    // Masking has already run on the whole text, so a secret that straddles the cut is masked
    // first. A text of 8192 units becomes 8188 + 3 = 8191.
    if (text.size() > kCheckLogUnits - 1) {
        text.resize(kCheckLogUnits - 4);
        text += u"...";
    }
    // Passed as an argument, not as the format: the text is already formatted and a "%" in it must
    // not be read again.
    log->Write(u"%s", text);
}
