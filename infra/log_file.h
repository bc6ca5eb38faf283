// Log files: text lines written to a file and echoed to the standard error stream, with an
// optional timestamp and an optional new file each day; and the check log, the client library's
// diagnostic log. Files are UTF-8; formats are the Windows wide-printf formats of
// platform/wide_format.h.
//
// File names, from the base name:
//   daily                      "<base>.YYYY.MM.DD.log" (local date; a new file at the first line of a new day)
//   kind 1                     "<base>.<suffix>.log", or "<base>.log" without a suffix
//   kind 2                     "<base>.<process id>.log"
//   any other kind             "<base>.log", where a ".log" that ends the base name (its first
//                              occurrence, case-sensitive) is not doubled
// Line forms: "text\n"; with timestamps "YYYY/MM/DD hh:mm:ss.mmm, text\n" (millisecond stamps) or
// "[MM/DD hh:mm:ss] text\n".
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/output_file.h"
#include "platform/wide_format.h"

class BaseLogFile {
public:
    BaseLogFile(int truncate, int daily, int reserved, int millisecondStamps, int timestamps);
    virtual ~BaseLogFile() = default;

    // One line, formatted, stamped when timestamps are on.
    virtual void WriteArgs(std::u16string_view format, std::span<const plat::FormatArg> args);
    // The formatted text alone: no timestamp, no line end.
    virtual void WriteRawArgs(std::u16string_view format, std::span<const plat::FormatArg> args);
    // 1 when the file was flushed; this base has no file and returns 1.
    virtual int Flush();

    template <typename... Args>
    void Write(std::u16string_view format, const Args&... args) {
        const plat::FormatArg list[] = {plat::FormatArg(args)..., plat::FormatArg()};
        WriteArgs(format, std::span<const plat::FormatArg>(list, sizeof...(Args)));
    }
    template <typename... Args>
    void WriteRaw(std::u16string_view format, const Args&... args) {
        const plat::FormatArg list[] = {plat::FormatArg(args)..., plat::FormatArg()};
        WriteRawArgs(format, std::span<const plat::FormatArg>(list, sizeof...(Args)));
    }

protected:
    mutable std::recursive_mutex lock_;  // Flush writes its line while holding it
    int truncate_;
    int daily_;
    int currentDay_ = 0;  // day of the month of the open daily file; 0 for a file that is not daily
    int reserved_;
    int millisecondStamps_;
    int timestamps_;
};

class CLogFile : public BaseLogFile {
public:
    static constexpr std::size_t kBaseNameUnits = 256;       // holds 255 units; longer names open no file
    static constexpr std::size_t kLineBufferUnits = 1048576;  // a formatted text keeps 1048575 units

    // `suffix` and `folder` may be null; a folder that does not exist is created.
    CLogFile(std::u16string_view baseName, int truncate, int daily, int reserved, int millisecondStamps,
             int timestamps, int nameKind, const char16_t* suffix, const char16_t* folder, int flushEachLine);
    ~CLogFile() override;

    void WriteArgs(std::u16string_view format, std::span<const plat::FormatArg> args) override;
    void WriteRawArgs(std::u16string_view format, std::span<const plat::FormatArg> args) override;
    int Flush() override;

    // The path of the file in use ("" when none was opened).
    std::string path() const;

private:
    std::string PathFor(const std::u16string& fileName) const;
    std::u16string Format(std::u16string_view format, std::span<const plat::FormatArg> args) const;
    void Emit(const std::string& bytes);

    std::u16string folder_;
    plat::OutputFile file_;
    std::u16string baseName_;
    int ownsFile_ = 1;
    int flushEachLine_;
    std::string path_;
};

// The check log as WriteCheckLog creates it, configured by "check.ini" in `programFolder`
// (section "LOG": "path" names the base of the file, "daily" makes it daily); without a path
// there, or with an empty `programFolder`, the file "check.log" in the current directory. Its
// first line is "Check Start!".
std::unique_ptr<CLogFile> OpenCheckLog(const std::string& programFolder);

// One line into the process's check log, opened at the first call from the host program's
// folder, its secrets masked (infra/secret_mask.h). A text above 8191 units is cut to 8188 units
// and "...".
void WriteCheckLogArgs(std::u16string_view format, std::span<const plat::FormatArg> args);

template <typename... Args>
void WriteCheckLog(std::u16string_view format, const Args&... args) {
    const plat::FormatArg list[] = {plat::FormatArg(args)..., plat::FormatArg()};
    WriteCheckLogArgs(format, std::span<const plat::FormatArg>(list, sizeof...(Args)));
}
