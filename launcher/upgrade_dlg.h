// CUpgradeDlg: the launcher's main window, without its toolkit. It owns the window's picture, its
// shape, the four picture buttons and the language box, composes the frame the window shows, and
// turns pointer, key and list events into the window's behaviour: dragging from the background,
// hover and clicks, the language choice (saved at once; banner and links follow it), the start of
// the game, the quit question. What only a real window can do it asks of a MainWindowView.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "launcher/language_box.h"
#include "launcher/language_settings.h"
#include "launcher/launcher_sites.h"
#include "launcher/main_window_layout.h"
#include "launcher/services.h"
#include "launcher/skin_button.h"
#include "launcher/upgrade_app.h"
#include "launcher/window_region.h"

inline constexpr char kMainWindowTitle[] = "Halvorn Vesped";
inline constexpr char kBackgroundMissingText[] = "fail to loading IDB_BG image";
inline constexpr char kQuitQuestionText[] = "Do you want to quit Halvorn Vesped?";

// What the main window asks of the toolkit's window.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    // Messages and questions owned by the window.
    virtual MessagePresenter& Messages() = 0;
    virtual void SetIcon(std::string_view png) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // The window's size and shape (what lies outside the region is neither drawn nor hit).
    virtual void SetShape(int width, int height, const WindowRegion& region) = 0;
    virtual void PlaceBrowser(const WindowRect& rect) = 0;
    virtual void Navigate(const std::string& url) = 0;
    // The frame changed: compose and show it again.
    virtual void Redraw() = 0;
    // The language list opened, changed or closed.
    virtual void ShowLanguageList(bool show) = 0;
    virtual void RedrawLanguageList() = 0;
    // In front of the other windows, centred, without staying on top.
    virtual void BringToFront() = 0;
    virtual void EndDialog(int result) = 0;
};

using GameStarter = std::function<bool(const CUpgradeApp& app, const std::string* languageCode)>;

struct MainWindowServices {
    ProfileStore& profiles;
    LauncherFiles& files;  // its current folder holds the settings and language files
    LauncherShell& shell;
    GameStarter runGame{};  // empty: RunGame of the game launch
    ResourceFinder resources = BuiltInResource;
    std::string systemLanguage{};  // empty: the system's
    // A line about what the window runs without (no box: it runs on); empty: standard error.
    std::function<void(const std::string&)> notice{};
};

enum class MainWindowPart { Background, Button, LanguageBox, Browser, Outside };
enum class PressResult { None, Drag };
enum class DialogKey { Enter, Escape, Other };

class CUpgradeDlg {
public:
    CUpgradeDlg(CUpgradeApp& app, MainWindowServices services);
    CUpgradeDlg(const CUpgradeDlg&) = delete;
    CUpgradeDlg& operator=(const CUpgradeDlg&) = delete;

    // Pictures, buttons, language box, banner, links, shape, title and place. False when the
    // background picture is missing (it says so; the window then stays without its layout).
    bool OnInitDialog(MainWindowView& view);

    // Pointer events in window coordinates, for the window's own area (the browser takes its own).
    void OnMouseMove(int x, int y, bool leftHeld);
    void OnMouseLeave();
    // Drag: the window should move with the pointer.
    PressResult OnLeftDown(int x, int y);
    void OnLeftUp(int x, int y);
    // Enter is ignored; Escape ends the window with IDCANCEL. True when the key was taken.
    bool OnKey(DialogKey key);
    // The window manager asks the window to close.
    void OnClose();

    // The open language list, in its own coordinates.
    void OnListMouseMove(int x, int y);
    // A click on an entry picks it; anywhere else the list closes without a change.
    void OnListClick(int x, int y);
    void OnListDismissed();

    void OnBnClickedStart();
    void OnBnClickedQuit();
    void OnCbnSelchangeLanguage();

    MainWindowPart HitTest(int x, int y) const;
    // The frame: background, language picture, the buttons' current faces, the closed box.
    CairoSurface ComposeFrame() const;
    int width() const { return background_ ? background_->width : 0; }
    int height() const { return background_ ? background_->height : 0; }
    const std::optional<WindowRegion>& region() const { return region_; }
    const CButtonST& button(MainButton b) const { return buttons_[static_cast<std::size_t>(b)]; }
    const CHalvornCombo& languageBox() const { return languageBox_; }
    bool ended() const { return ended_; }

private:
    CButtonST& Button(MainButton b) { return buttons_[static_cast<std::size_t>(b)]; }
    void FillLanguageCombo();
    void NavigateBanner(const std::string* code);
    void SetLinks(const std::string* code);
    void End(int result);
    void Redraw();

    CUpgradeApp& app_;
    MainWindowServices services_;
    MainWindowView* view_ = nullptr;
    LauncherSites sites_;
    LanguageFiles languageFiles_;
    std::optional<Bitmap> background_;
    CairoSurface backgroundImage_;
    CairoSurface languagePicture_;
    std::array<CButtonST, kMainButtonCount> buttons_;
    CHalvornCombo languageBox_;
    std::optional<WindowRegion> region_;
    bool ended_ = false;
};
