// The launcher's language codes (three letters: ENG, TUR, DEU, ...): the user's choice in
// Language/UserLanguage.cfg [Config] LanguageCode, else the system's language; the offered codes in
// Language/Language.cfg [LanguageList] LanguageCode0, LanguageCode1, ... up to the first value that
// is not three characters long; and which entry the language box selects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/services.h"

struct LanguageFiles {
    std::string userFile;  // full path of UserLanguage.cfg
    std::string listFile;  // full path of Language.cfg
};

// The two files in the folder Language under `folder` (the current folder at the call sites).
LanguageFiles LanguageFilesIn(const std::string& folder);

// The code for a system language identifier, by its primary language.
std::string SystemLanguageCodeFor(uint16_t langId);
// The system's code, worked out at the first request and kept for the process.
std::string GetSystemLanguageCode();

// The saved code cut to three characters; `systemCode` when none is saved.
std::string GetUserLanguageCode(ProfileStore& profiles, const LanguageFiles& files, std::string_view systemCode);
// Saves the code (the file and section are created as needed); false when it could not be written.
bool SaveUserLanguageCode(ProfileStore& profiles, const LanguageFiles& files, std::string_view code);

std::vector<std::string> ReadLanguageList(ProfileStore& profiles, const LanguageFiles& files);

// What the language box shows: the offered codes in file order, the selected position and the
// displayed text. The selection is the last entry equal to the user's code (compared
// case-sensitively), else, as for a user with no code kept, the last equal to `fallbackCode` (the
// system's), else 0; -1 for an empty list. The displayed text is the selected code, and the user's
// code when the list offers nothing.
struct LanguageChoice {
    std::vector<std::string> codes;
    int selection = -1;
    std::string displayedText;

    // The selected code, or null when nothing is selected.
    const std::string* selected() const { return selection >= 0 ? &codes[static_cast<std::size_t>(selection)] : nullptr; }
};
LanguageChoice ChooseLanguage(std::string userCode, std::string_view fallbackCode, std::vector<std::string> codes);
