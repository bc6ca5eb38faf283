// The splash dialog: a borderless 534 x 94 picture centred on the screen, titled "Halvorn Vesped".
// 100 ms after it opens it runs the client version check (once per process) and ends with the
// check's result; Enter and Escape do nothing, closing the window ends it with IDCANCEL.
#pragma once

#include <string_view>

#include "launcher/version_check.h"

inline constexpr char kSplashTitle[] = "Halvorn Vesped";
inline constexpr char kSplashPictureMissingText[] = "fail to loading IDB_BG image";
inline constexpr int kSplashCheckDelayMs = 100;

inline constexpr int kSplashPictureId = 194;

// The splash picture (a BMP file), built into the program.
std::string_view SplashPictureBytes();

class CDlgSplash {
public:
    explicit CDlgSplash(ClientVersionCheck& check, std::string_view pictureBytes = SplashPictureBytes())
        : check_(check), pictureBytes_(pictureBytes) {}

    // Runs the dialog modally: IDOK or IDCANCEL. With a picture that does not load, it says so and
    // stays, without a check, until it is closed.
    int DoModal();

private:
    ClientVersionCheck& check_;
    std::string_view pictureBytes_;
};
