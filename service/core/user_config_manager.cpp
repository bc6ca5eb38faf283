#include "service/core/user_config_manager.h"

#include <climits>

#include "config/path_utils.h"
#include "infra/smart_stream.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kOldestVersion = 200;
constexpr uint32_t kMaskSwitchesVersion = 300;
constexpr std::size_t kMaxFullPathUnits = 1024;

std::u16string Cut(std::u16string_view text, std::size_t units) {
    return std::u16string(text.substr(0, units));
}

std::u16string Joined(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (!path.empty() && !plat::IsPathSeparator(path.back())) path += u'/';
    return path += name;
}

// A decimal integer as the C runtime's reader takes it: blanks, a sign, digits, the rest ignored.
int ParseDecimal(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

// A save killed before its rename leaves its temporary, "<file>.XXXXXX" (what the atomic write makes for
// this very file), which nothing else removes. Only this user's owner-only files of exactly that form go.
// A save another process were making of the same file at that moment would lose only that save (its
// rename fails): the settings are written by the user's service, at its login and on a change.
void RemoveLeftTemporaries(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    if (file.empty() || slash + 1 == file.size()) return;
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    plat::RemoveOwnTemporaries(folder, file.substr(slash + 1) + ".");
}

}  // namespace

void CZTUserConfigManager::Load(std::u16string_view path) {
    path_ = Cut(path, kMaxPathUnits);
    RemoveLeftTemporaries(plat::Narrow(path_));
    CISmartStream in;
    if (!ReadSealedFile(plat::Narrow(path_), in) || in.RemainingLength() < 4) return SetDefaults();
    const uint32_t version = in.ReadDWord();
    if (version < kOldestVersion) return SetDefaults();
    // Read whole before anything is taken: a file that ends early is damaged, not half a record.
    std::array<std::u16string, kSettingCount> read;
    for (std::u16string& setting : read) {
        if (!in.ReadString(setting)) return SetDefaults();
        if (setting.size() > kMaxSettingUnits) setting.resize(kMaxSettingUnits);
    }
    settings_ = std::move(read);
    if (version < kMaskSwitchesVersion) settings_[kMaskOwnWords - 1] = settings_[kMaskOthersWords - 1] = u"1";
    if (version < kVersion) {
        settings_[6].clear();
        settings_[7].clear();
        settings_[8] = u"1";
    }
}

bool CZTUserConfigManager::Save() const {
    if (path_.empty()) return false;
    COSmartStream out;
    out.WriteDWord(kVersion);
    for (const std::u16string& setting : settings_) out.WriteString(setting);
    return out.Seal(true, true, true, 0) && WriteSealedFile(plat::Narrow(path_), out);
}

std::u16string CZTUserConfigManager::DocumentsFolder() {
    std::u16string folder = plat::Widen(plat::KnownFolderPath(plat::KnownFolder::Documents));
    // Without one, a folder of the product's own at the platform root.
    if (folder.empty()) folder = Joined(plat::Widen(plat::PlatformRoot()), kProductFolder);
    while (folder.size() > 1 && plat::IsPathSeparator(folder.back())) folder.pop_back();
    return folder;
}

void CZTUserConfigManager::Forget() {
    path_.clear();
    settings_ = {};
}

void CZTUserConfigManager::SetDefaults() {
    const std::u16string downloads = Cut(Joined(DocumentsFolder(), kProductFolder), kMaxSettingUnits);
    settings_ = {downloads, u"0", Cut(Joined(downloads, kChatLogFolderName), kMaxSettingUnits),
                 u"1",      u"1", u"1", u"", u"", u"1"};
    Save();
}

int CZTUserConfigManager::GetIntValue(uint32_t n) const {
    const std::u16string* setting = GetSetting(n);
    return setting ? ParseDecimal(*setting) : 0;
}

uint32_t CZTUserConfigManager::OnChangeLocalConfigFunc(uint32_t n, std::u16string_view value, bool save) {
    if (!IsSetting(n)) return 0;
    std::u16string& setting = settings_[n - 1];
    const std::u16string_view cut = value.substr(0, kMaxSettingUnits);
    if (setting == cut) return 1;
    setting = cut;
    if (save) Save();
    return 1;
}

bool CZTUserConfigManager::CreateFolderPath(std::u16string_view path) {
    const std::u16string full = plat::FullPathName(path);
    if (full.empty() || full.size() > kMaxFullPathUnits) return false;
    return CreateDirectoryTree(full);
}
