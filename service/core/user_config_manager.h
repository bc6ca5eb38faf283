// The user's local settings of the service: nine texts, numbered 1 to 9, kept per user in
// "<per-user path>.cfg". File layout (an "ssi3" file, sealed with checksum, compression and
// scrambling): u32 version (written as 310), then settings 1 to 9 as strings.
// Older files are migrated as they load (below 200: the defaults; below 300: settings 5 and 6 on;
// below 310: settings 7 and 8 empty, 9 on) and keep their version until the next save.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/singleton.h"

class CZTUserConfigManager : public Singleton<CZTUserConfigManager> {
public:
    enum Setting : uint32_t {
        kDownloadFolder = 1,
        kChatLogSwitch = 2,  // decimal, 0 off
        kChatLogFolder = 3,
        kVirtualLoginSwitch = 4,
        kMaskOwnWords = 5,     // mask filtered words in the user's own messages (non-zero on)
        kMaskOthersWords = 6,  // ... in other people's messages
        // 7 to 9 are kept for the client library; the service reads none of them.
    };
    static constexpr uint32_t kSettingCount = 9;
    static constexpr uint32_t kVersion = 310;
    static constexpr std::size_t kMaxSettingUnits = 1023;
    static constexpr std::size_t kMaxPathUnits = 259;
    // The folder under the documents folder that holds downloads and chat logs.
    static constexpr char16_t kProductFolder[] = u"BrastelPlug";
    static constexpr char16_t kChatLogFolderName[] = u"대화 기록";

    static bool IsSetting(uint32_t n) { return n >= 1 && n <= kSettingCount; }

    // Stores the path and reads its file; a file that is missing, damaged or older than version 200
    // gives the defaults, saved at once.
    void Load(std::u16string_view path);
    // Writes the settings to the stored path; false, writing nothing, while there is none (before
    // the first login) and when the file cannot be written.
    bool Save() const;
    // Every setting to its default, then Save.
    void SetDefaults();
    // Back to the state before any login: no path, every setting empty.
    void Forget();

    const std::u16string& GetStringValue() const { return settings_[kDownloadFolder - 1]; }
    // Setting n as a decimal integer: 0 when empty, not a number or not a setting.
    int GetIntValue(uint32_t n) const;
    // Setting n; null for a number outside 1 to 9.
    const std::u16string* GetSetting(uint32_t n) const { return IsSetting(n) ? &settings_[n - 1] : nullptr; }

    // The change of call 0x2007: stores a value that differs from the stored text (cut to 1023
    // units) and then, with `save`, writes the file. 1 done (changed or equal), 0 for a number that
    // is not a setting.
    uint32_t OnChangeLocalConfigFunc(uint32_t n, std::u16string_view value, bool save);

    const std::u16string& path() const { return path_; }

    // Makes sure the folder exists, creating the missing ones along its full path; true when it
    // names a folder afterwards.
    static bool CreateFolderPath(std::u16string_view path);
    // The user's documents folder, without a trailing separator.
    static std::u16string DocumentsFolder();

private:
    std::u16string path_;
    std::array<std::u16string, kSettingCount> settings_;
};
