/*
 * Works out which language codes are offered and which one is selected at first. The user's code
 * comes from one profile file, with the system's code as its stand-by, and the offered codes from
 * a second file. ChooseLanguage then combines these values without touching any file.
 */
#include "launcher/language_settings.h"

#include <algorithm>

#include "launcher/upgrade_app.h"
#include "platform/path.h"
#include "platform/system_language.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kCodeBuffer = 4;  // three characters and the terminator
// Wide enough that a longer value is seen as longer and ends the list rather than being cut.
constexpr std::size_t kListValueBuffer = 256;

}  // namespace

LanguageFiles LanguageFilesIn(const std::string& folder) {
    const std::string language = PathInFolder(folder, "Language");
    // Full paths keep pointing at the same files if the current folder changes later.
    return {plat::Narrow(plat::FullPathName(plat::Widen(PathInFolder(language, "UserLanguage.cfg")))),
            plat::Narrow(plat::FullPathName(plat::Widen(PathInFolder(language, "Language.cfg"))))};
}

std::string SystemLanguageCodeFor(uint16_t langId) {
    // The sublanguage is ignored: 0x0407 and 0x0807 both have the primary language 0x07 and give
    // DEU.
    switch (plat::PrimaryLangId(langId)) {
    case 0x04: return "CHN";
    case 0x07: return "DEU";
    case 0x10: return "ITA";
    case 0x12: return "KOR";
    case 0x15: return "POL";
    case 0x1F: return "TUR";
    default: return "ENG";
    }
}

std::string GetSystemLanguageCode() {
    static const std::string code = SystemLanguageCodeFor(plat::SystemDefaultLangID());
    return code;
}

std::string GetUserLanguageCode(ProfileStore& profiles, const LanguageFiles& files, std::string_view systemCode) {
    // The small buffer does the cutting, so "english" comes back as "eng". A missing key and an
    // empty value both give an empty string.
    std::string code = profiles.GetString("Config", "LanguageCode", "", kCodeBuffer, files.userFile);
    if (code.empty()) code = std::string(systemCode.substr(0, kCodeBuffer - 1));
    return code;
}

bool SaveUserLanguageCode(ProfileStore& profiles, const LanguageFiles& files, std::string_view code) {
    return profiles.WriteString("Config", "LanguageCode", code, files.userFile);
}

std::vector<std::string> ReadLanguageList(ProfileStore& profiles, const LanguageFiles& files) {
    std::vector<std::string> codes;
    for (int n = 0;; ++n) {
        std::string code =
            profiles.GetString("LanguageList", "LanguageCode" + std::to_string(n), "", kListValueBuffer, files.listFile);
        // A missing key reads as empty, so this also ends the loop at the first gap in the
        // numbering.
        if (code.size() != kCodeBuffer - 1) break;
        codes.push_back(std::move(code));
    }
    return codes;
}

LanguageChoice ChooseLanguage(std::string userCode, std::string_view fallbackCode, std::vector<std::string> codes) {
    LanguageChoice choice;
    choice.codes = std::move(codes);
    // Searches to the end so that the last duplicate wins: DEU in DEU, ENG, DEU gives 2.
    const auto lastEqual = [&](std::string_view code) {
        int found = -1;
        for (std::size_t i = 0; i < choice.codes.size(); ++i)
            if (choice.codes[i] == code) found = static_cast<int>(i);
        return found;
    };
    if (choice.codes.empty()) {
        choice.displayedText = std::move(userCode);
        return choice;
    }
    // A kept code the list no longer offers would show one language while the banner and the game
    // took another: it counts as no code kept.
    choice.selection = lastEqual(userCode);
    // max turns "not found", -1, into the first entry.
    if (choice.selection < 0) choice.selection = std::max(lastEqual(fallbackCode), 0);
    // The list is not empty here and the selection is at least 0, so selected() cannot be null.
    choice.displayedText = *choice.selected();
    return choice;
}
