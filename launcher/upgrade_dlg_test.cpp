/*
 * Drives the main window dialog through its own handlers, with recording fakes standing in for the
 * window, the settings, the files and the shell. The fixture fills an in-memory settings store,
 * Open builds the dialog on it and runs OnInitDialog, and then mouse and key calls lead to saved
 * settings, started games, opened addresses or a dialog result, which the fakes keep for the
 * checks. Opening already reads the saved language and navigates, so settings and flags have to be
 * in place before Open. The later tests compose the frame and compare it pixel by pixel with the
 * decoded resources.
 */
#include "launcher/upgrade_dlg.h"

#include <gtest/gtest.h>

#include "launcher/fake_services.h"

namespace {

using qlaunch::FakeProfiles;

// Stands in for the real window by keeping what it is told. Title, icon, shape and list visibility
// hold just the latest value, while navigations, results and the counters accumulate, so a
// repeated call shows up in them.
class FakeView final : public MainWindowView {
public:
    explicit FakeView(qlaunch::CallLog& log) : messages(log) {}
    MessagePresenter& Messages() override { return messages; }
    void SetIcon(std::string_view png) override { icon = std::string(png); }
    void SetTitle(const std::string& t) override { title = t; }
    void SetShape(int w, int h, const WindowRegion& r) override { width = w, height = h, region = r; }
    void PlaceBrowser(const WindowRect& r) override { browser = r; }
    void Navigate(const std::string& url) override { navigated.push_back(url); }
    void Redraw() override { ++redraws; }
    void ShowLanguageList(bool show) override { listShown = show; }
    void RedrawLanguageList() override { ++listRedraws; }
    void BringToFront() override { ++raised; }
    void EndDialog(int r) override { results.push_back(r); }

    qlaunch::FakeMessages messages;
    std::string icon, title;
    // The zeros also mean that SetShape was not called, which the test of the missing background
    // relies on.
    int width = 0, height = 0, redraws = 0, listRedraws = 0, raised = 0;
    WindowRegion region;
    WindowRect browser;
    std::vector<std::string> navigated;
    bool listShown = false;
    // Kept as a list so that a second EndDialog would be seen instead of overwriting the first.
    std::vector<int> results;
};

// Resource finder that hides one bitmap with an empty view and passes the rest on, so a failure to
// open can come from the background alone.
std::string_view WithoutBackground(ResourceType type, int id) {
    return type == ResourceType::Bitmap && id == kMainBackgroundId ? std::string_view{} : BuiltInResource(type, id);
}
// Hides PNGs of any id and leaves the bitmaps, which are enough for the window to open.
std::string_view WithoutPngs(ResourceType type, int id) {
    return type == ResourceType::Png ? std::string_view{} : BuiltInResource(type, id);
}

// Client coordinates as x, y, width, height. Start covers x 544 to 720 and y 445 to 481, so Click
// presses it at (544 + 88, 445 + 18) = (632, 463).
const WindowRect kStart{544, 445, 177, 37}, kHome{8, 456, 95, 20};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.installFolder = "/opt/halvorn";
        // Nothing has to exist at this path. It comes back in the message about a game that did
        // not start.
        app.gamePath = "/opt/halvorn/Engine";
        Set(files.current + "/Connect.cfg", "Settings", "GameSiteHost", "127.0.0.1:4443");
        // The numbers in the keys give the order of the box: ENG is entry 0, DEU 1 and TUR 2, the
        // positions that PickLanguage and the selection checks use. No user language is stored
        // here, so a plain Open falls back to the system's code, ENG.
        Set(files.current + "/Language/Language.cfg", "LanguageList", "LanguageCode0", "ENG");
        Set(files.current + "/Language/Language.cfg", "LanguageList", "LanguageCode1", "DEU");
        Set(files.current + "/Language/Language.cfg", "LanguageList", "LanguageCode2", "TUR");
    }
    void Set(const std::string& path, const char* section, const char* key, const char* value) {
        profiles.values[FakeProfiles::Key(path, section, key)] = value;
    }
    // Returns the saved language as the store holds it now. An absent entry gives "", so a test
    // can compare with "" to show that nothing was saved.
    std::string UserCode() {
        auto it = profiles.values.find(FakeProfiles::Key(files.current + "/Language/UserLanguage.cfg", "Config",
                                                         "LanguageCode"));
        return it == profiles.values.end() ? "" : it->second;
    }
    // Returns the dialog even when OnInitDialog fails; the outcome is in `initialised`, which each
    // call overwrites. The callbacks capture the fixture, so the dialog must not outlive it.
    std::unique_ptr<CUpgradeDlg> Open(ResourceFinder find = BuiltInResource) {
        auto dlg = std::make_unique<CUpgradeDlg>(
            app, MainWindowServices{profiles, files, shell,
                                    [this](const CUpgradeApp&, const std::string* code) {
                                        games.push_back(code ? *code : "(none)");
                                        return gameStarts;
                                    },
                                    find, systemLanguage,
                                    [this](const std::string& line) { notices.push_back(line); }});
        initialised = dlg->OnInitDialog(view);
        return dlg;
    }
    // Moves to the middle of the rectangle before pressing and releasing there, as a real pointer
    // would. The Quit rectangle {655, 0, 72, 17} is clicked at (691, 8).
    static void Click(CUpgradeDlg& dlg, const WindowRect& r) {
        dlg.OnMouseMove(r.x + r.width / 2, r.y + r.height / 2, false);
        dlg.OnLeftDown(r.x + r.width / 2, r.y + r.height / 2);
        dlg.OnLeftUp(r.x + r.width / 2, r.y + r.height / 2);
    }
    // Opens the language list and clicks its entry `position`.
    static void PickLanguage(CUpgradeDlg& dlg, int position) {
        dlg.OnLeftDown(kLanguageBoxRect.x + 5, kLanguageBoxRect.y + 5);
        // List coordinates start at the list's own corner, not the window's. Position 2 gives y =
        // 2 * kLanguageItemHeight + 5, five pixels into the third entry. The list has to be closed
        // beforehand, since the press above is what opens it.
        dlg.OnListMouseMove(5, position * kLanguageItemHeight + 5);
        dlg.OnListClick(5, position * kLanguageItemHeight + 5);
    }

    // Stays the first member: the fakes below take a reference to it when they are constructed,
    // and members are initialised in the order of their declaration.
    qlaunch::CallLog log;
    FakeProfiles profiles{log};
    qlaunch::FakeFiles files{log};
    qlaunch::FakeShell shell{log};
    FakeView view{log};
    std::vector<std::string> notices;
    std::string systemLanguage = "ENG";
    CUpgradeApp app;
    std::vector<std::string> games;
    bool gameStarts = true;
    bool initialised = false;
};

TEST_F(MainWindowTest, OpensShapedWithTheBannerAndLinksOfTheSavedLanguage) {
    // The saved code differs from the system's ENG, so selection 1 and the "de" addresses below
    // can come only from the saved setting.
    Set(files.current + "/Language/UserLanguage.cfg", "Config", "LanguageCode", "DEU");
    auto dlg = Open();
    ASSERT_TRUE(initialised);
    EXPECT_EQ(view.title, "Halvorn Vesped");
    EXPECT_EQ(view.width, 727);
    EXPECT_EQ(view.height, 486);
    // The corner pixel has the key colour and is cut out of the window, while (100, 100) lies well
    // inside.
    EXPECT_FALSE(view.region.Contains(0, 0));
    EXPECT_TRUE(view.region.Contains(100, 100));
    EXPECT_EQ(view.browser, (WindowRect{10, 44, 710, 400}));
    EXPECT_FALSE(view.icon.empty());
    EXPECT_EQ(view.raised, 1);
    EXPECT_EQ(view.navigated, (std::vector<std::string>{"https://127.0.0.1:4443/launcher/bannerPrevious?lang=de"}));
    EXPECT_EQ(dlg->languageBox().GetCurSel(), 1);
    EXPECT_EQ(dlg->languageBox().displayedText(), "DEU");
    EXPECT_EQ(dlg->button(MainButton::Home).url(), "https://127.0.0.1:4443/?lang=de");
    EXPECT_EQ(dlg->button(MainButton::Start).rect(), kStart);
    EXPECT_EQ(dlg->button(MainButton::Quit).rect(), (WindowRect{655, 0, 72, 17}));
    EXPECT_TRUE(view.messages.shown.empty());
}

TEST_F(MainWindowTest, BqlModeShowsTheMakersPageWhateverTheLanguage) {
    app.bqlFlag = 1;
    auto dlg = Open();
    PickLanguage(*dlg, 2);
    // Two equal entries: one navigation from opening and one from picking TUR. The language change
    // still navigates, but the address keeps Lang=en.
    EXPECT_EQ(view.navigated, (std::vector<std::string>(2, "http://game.quor.example/game/Launcher.aspx?Lang=en")));
}

// A list file that is missing, or there but offering no code, runs on with an empty box (no banner,
// the box showing the user's code) and says so in a line naming the file (no box).
TEST_F(MainWindowTest, EmptyLanguageListNavigatesNowhereAndALineSaysWhy) {
    const std::string list = files.current + "/Language/Language.cfg";
    const std::string tail = ", so the language box offers no language (no banner; the game starts in English); "
                             "the launcher runs on";
    const struct {
        const char* why;
        std::vector<std::pair<const char*, const char*>> values;  // (section, key=value) of the list file
        std::string notice;
    } cases[] = {
        {"no list file", {}, "Missing: " + list + tail},
        {"a list of no three-letter code", {{"LanguageList", "EN"}},
         list + " holds no language list ([LanguageList] LanguageCode0, LanguageCode1, ... of three letters each)" +
             tail},
        // What the ini reader makes of a file of garbage: nothing under [LanguageList].
        {"a file of garbage", {{"\x01\xfe", "?"}},
         list + " holds no language list ([LanguageList] LanguageCode0, LanguageCode1, ... of three letters each)" +
             tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        profiles.values.clear();
        notices.clear();
        view.navigated.clear();
        // The first case has no values and writes nothing, so its list file is absent; the others
        // create the file without a usable code.
        for (const auto& [section, value] : c.values) Set(list, section, "LanguageCode0", value);
        auto dlg = Open();
        EXPECT_TRUE(view.navigated.empty());
        // The box has no entry to select, yet it shows the code in force, here the system's ENG.
        EXPECT_EQ(dlg->languageBox().displayedText(), "ENG");
        EXPECT_EQ(dlg->button(MainButton::Home).url(), "https://www.halvorn.example/?lang=en");
        dlg->OnLeftDown(kLanguageBoxRect.x + 5, kLanguageBoxRect.y + 5);
        EXPECT_FALSE(view.listShown) << "nothing to choose from";
        EXPECT_TRUE(view.messages.shown.empty());
        // Comparing the whole vector also rules out a second line for the same problem.
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    }
}

// A kept code the list does not offer is passed over as though none were kept: the system's code
// when the list offers it, else the first entry; the box shows what is selected, and the banner and
// the game follow it.
TEST_F(MainWindowTest, AKeptLanguageTheListNoLongerOffersFallsBackAsWithoutOne) {
    const struct {
        const char* kept;  // null: no user file
        const char* system;
        int selection;
        const char* shown;
        const char* banner;
    } cases[] = {
        {"DEU", "ENG", 1, "DEU", "de"},  // offered: kept
        {"POL", "TUR", 2, "TUR", "tr"},  // not offered: the system's code
        {"eng", "TUR", 2, "TUR", "tr"},  // compared case-sensitively
        {"POL", "ITA", 0, "ENG", "en"},  // neither offered: the first entry
        {nullptr, "ITA", 0, "ENG", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kept ? c.kept : "(none)") + " kept, system " + c.system);
        // Removes the code of the previous case. Without this the last row, which stands for no
        // user file, would still find the "POL" of the row before it.
        profiles.values.erase(FakeProfiles::Key(files.current + "/Language/UserLanguage.cfg", "Config", "LanguageCode"));
        if (c.kept) Set(files.current + "/Language/UserLanguage.cfg", "Config", "LanguageCode", c.kept);
        systemLanguage = c.system;
        view.navigated.clear();
        auto dlg = Open();
        EXPECT_EQ(dlg->languageBox().GetCurSel(), c.selection);
        EXPECT_EQ(dlg->languageBox().displayedText(), c.shown);
        EXPECT_EQ(view.navigated,
                  std::vector<std::string>{std::string("https://127.0.0.1:4443/launcher/bannerPrevious?lang=") + c.banner});
        // For the row without a user file this expects "", which is what UserCode returns for an
        // absent entry. A fallback that saved its choice would fail here.
        EXPECT_EQ(UserCode(), c.kept ? c.kept : "") << "the kept code is left as it is until the user picks one";
        EXPECT_TRUE(notices.empty());
    }
}

TEST_F(MainWindowTest, LanguageChangeSavesAtOnceAndTheBannerAndLinksFollow) {
    auto dlg = Open();
    // Entry 0 has to be selected first, or picking entry 1 below might not be a change at all.
    ASSERT_EQ(dlg->languageBox().GetCurSel(), 0);
    dlg->OnLeftDown(kLanguageBoxRect.x + 5, kLanguageBoxRect.y + 5);
    EXPECT_TRUE(view.listShown);
    EXPECT_TRUE(dlg->languageBox().dropped());
    // Three pixels below the top of the second row, so the hot item is 1. Hovering redraws the
    // list once and selects nothing yet.
    dlg->OnListMouseMove(5, kLanguageItemHeight + 3);
    EXPECT_EQ(dlg->languageBox().hotItem(), 1);
    EXPECT_EQ(view.listRedraws, 1);
    dlg->OnListClick(5, kLanguageItemHeight + 3);
    EXPECT_FALSE(view.listShown);
    // The click alone has written the setting; neither closing the window nor starting the game is
    // needed.
    EXPECT_EQ(UserCode(), "DEU");
    EXPECT_EQ(dlg->languageBox().displayedText(), "DEU");
    // Asserted because index 1 is read next: entry 0 is the banner from opening, entry 1 the one
    // after the change.
    ASSERT_EQ(view.navigated.size(), 2u);
    EXPECT_EQ(view.navigated[1], "https://127.0.0.1:4443/launcher/bannerPrevious?lang=de");
    EXPECT_EQ(dlg->button(MainButton::SignUp).url(),
              "https://signup.halvorn.example/sign/signup?language=de-DE&site_code=halvorn-v");

    // A click beside the entries closes the list and changes nothing.
    dlg->OnLeftDown(kLanguageBoxRect.x + 5, kLanguageBoxRect.y + 5);
    // The height 3 falls in the row of entry 0 and just x = 500 is outside the list. A check of y
    // alone would pick ENG and navigate a third time.
    dlg->OnListClick(500, 3);
    EXPECT_FALSE(view.listShown);
    EXPECT_EQ(view.navigated.size(), 2u);
    // So does Escape, which leaves the window open.
    dlg->OnLeftDown(kLanguageBoxRect.x + 5, kLanguageBoxRect.y + 5);
    // True means that the key was handled. The open list takes this Escape; with the list closed
    // the same key ends the dialog with IDCANCEL.
    EXPECT_TRUE(dlg->OnKey(DialogKey::Escape));
    EXPECT_FALSE(view.listShown);
    EXPECT_TRUE(view.results.empty());
}

TEST_F(MainWindowTest, StartRunsTheGameWithTheChosenLanguageAndEnds) {
    auto dlg = Open();
    PickLanguage(*dlg, 2);
    Click(*dlg, kStart);
    EXPECT_EQ(games, (std::vector<std::string>{"TUR"}));
    EXPECT_EQ(view.results, (std::vector<int>{IDOK}));
    // The dialog object still exists after EndDialog, so it has to ignore later clicks itself, or
    // a second game would start.
    Click(*dlg, kStart);
    EXPECT_EQ(games.size(), 1u) << "an ended window takes no more clicks";
}

TEST_F(MainWindowTest, StartThatFailsSaysWhichProgramIsMissingAndEnds) {
    gameStarts = false;
    auto dlg = Open();
    Click(*dlg, kStart);
    EXPECT_EQ(view.results, (std::vector<int>{IDOK}));
    // The dialog result is IDOK here as after a successful start, so this flag is what tells the
    // two apart.
    EXPECT_EQ(app.gameStartFailed, 1u);
    ASSERT_EQ(view.messages.shown.size(), 1u);
    EXPECT_EQ(view.messages.shown[0], (LauncherMessage{"Error",
                                                       "The game did not start. Missing: the game's program "
                                                       "/opt/halvorn/Engine",
                                                       MessageIcon::Error}));
}

TEST_F(MainWindowTest, StartDoesNothingDuringMaintenance) {
    // The flag that the version check sets from the service's reply. Start then neither runs the
    // game nor ends the window, and shows no message.
    app.maintenanceFlag = 1;
    auto dlg = Open();
    Click(*dlg, kStart);
    EXPECT_TRUE(games.empty());
    EXPECT_TRUE(view.results.empty());
    EXPECT_TRUE(view.messages.shown.empty());
}

TEST_F(MainWindowTest, QuitAsksAndEndsOnlyOnYes) {
    auto dlg = Open();
    // Answers the question with No. The window has to stay usable afterwards, as the second click
    // on Quit shows.
    view.messages.answer = false;
    Click(*dlg, {655, 0, 72, 17});
    ASSERT_EQ(view.messages.shown.size(), 1u);
    EXPECT_EQ(view.messages.shown[0].text, "Do you want to quit Halvorn Vesped?");
    EXPECT_EQ(view.messages.shown[0].caption, "Halvorn");
    EXPECT_TRUE(view.results.empty());
    view.messages.answer = true;
    Click(*dlg, {655, 0, 72, 17});
    EXPECT_EQ(view.results, (std::vector<int>{IDCANCEL}));
}

TEST_F(MainWindowTest, EnterIsIgnoredAndEscapeEndsWithoutTheQuestion) {
    auto dlg = Open();
    // Enter is reported as handled although nothing happens, while a key the dialog does not know
    // returns false.
    EXPECT_TRUE(dlg->OnKey(DialogKey::Enter));
    EXPECT_FALSE(dlg->OnKey(DialogKey::Other));
    EXPECT_TRUE(view.results.empty());
    EXPECT_TRUE(dlg->OnKey(DialogKey::Escape));
    EXPECT_EQ(view.results, (std::vector<int>{IDCANCEL}));
    EXPECT_TRUE(view.messages.shown.empty());
}

TEST_F(MainWindowTest, LinkButtonsOpenTheirAddresses) {
    auto dlg = Open();
    Click(*dlg, kHome);
    Click(*dlg, {108, 456, 95, 20});
    // ENG becomes "en" in the home address but "en-US" in the sign-up address, so the two links
    // follow different forms of the same language.
    EXPECT_EQ(shell.opened, (std::vector<std::string>{
                                "https://127.0.0.1:4443/?lang=en",
                                "https://signup.halvorn.example/sign/signup?language=en-US&site_code=halvorn-v"}));
    EXPECT_TRUE(view.results.empty());
    EXPECT_TRUE(view.messages.shown.empty());
}

TEST_F(MainWindowTest, LinkThatCannotBeOpenedNamesTheMissingOpener) {
    shell.opens = false;
    auto dlg = Open();
    Click(*dlg, kHome);
    ASSERT_EQ(view.messages.shown.size(), 1u);
    EXPECT_EQ(view.messages.shown[0].text,
              "Could not open https://127.0.0.1:4443/?lang=en. Missing: the program xdg-open, which opens web "
              "addresses in the browser");
    EXPECT_TRUE(view.results.empty()) << "the window stays";
}

TEST_F(MainWindowTest, DragStartsOnlyFromTheBackground) {
    auto dlg = Open();
    // (300, 20) lies above the browser, which starts at y = 44, and (5, 470) lies left of the Home
    // button, which starts at x = 8. Both hit plain background.
    EXPECT_EQ(dlg->OnLeftDown(300, 20), PressResult::Drag);
    EXPECT_EQ(dlg->OnLeftDown(5, 470), PressResult::Drag);
    EXPECT_EQ(dlg->HitTest(300, 200), MainWindowPart::Browser);
    EXPECT_EQ(dlg->OnLeftDown(300, 200), PressResult::None);
    EXPECT_EQ(dlg->OnLeftDown(kStart.x + 3, kStart.y + 18), PressResult::None);
    // Releases the press on Start away from the button, so it does not count as a click.
    dlg->OnLeftUp(0, 0);
    EXPECT_EQ(dlg->HitTest(0, 0), MainWindowPart::Outside) << "a key-colour corner";
    EXPECT_EQ(dlg->OnLeftDown(0, 0), PressResult::None);
}

TEST_F(MainWindowTest, MissingBackgroundIsReportedAndLeavesNoLayout) {
    auto dlg = Open(WithoutBackground);
    EXPECT_FALSE(initialised);
    ASSERT_EQ(view.messages.shown.size(), 1u);
    EXPECT_EQ(view.messages.shown[0].text, "fail to loading IDB_BG image");
    // The width is still the fake's initial 0: opening stopped before the window was given a
    // shape.
    EXPECT_EQ(view.width, 0);
    EXPECT_FALSE(dlg->ComposeFrame());
}

TEST_F(MainWindowTest, MissingPngsAreReportedAndTheWindowOpensWithoutThem) {
    auto dlg = Open(WithoutPngs);
    EXPECT_TRUE(initialised);
    // The text is the same in all six messages. Their number shows that loading goes on after the
    // first picture that fails.
    EXPECT_EQ(view.messages.shown.size(), 6u);
    for (const LauncherMessage& m : view.messages.shown) EXPECT_EQ(m.text, kPngMissingText);
    EXPECT_TRUE(dlg->ComposeFrame());
}

// The frame shows each button's face of its state over the background, the key-colour pixels of
// each face showing the background, and the language picture blended by its alpha.
class ComposedFrameTest : public MainWindowTest {
protected:
    void SetUp() override {
        // The base has to fill the settings before Open reads them.
        MainWindowTest::SetUp();
        dlg = Open();
        ASSERT_TRUE(initialised);
        // Decoded from the resource and not taken from a frame, so the comparison has a reference
        // that the dialog did not draw.
        const std::string_view bytes = BuiltInResource(ResourceType::Bitmap, kMainBackgroundId);
        background = SurfaceFromBitmap(*ReadBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    // Every pixel of `rect` in `frame` is the face's, or the background's where the face is keyed.
    void ExpectFace(cairo_surface_t* frame, const WindowRect& rect, int faceId) {
        const std::string_view bytes = BuiltInResource(ResourceType::Bitmap, faceId);
        const auto face = ReadBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // A failed assertion leaves this helper only; the calling test runs on.
        ASSERT_TRUE(face);
        // Mismatches are counted and checked once at the end. The Start face alone has 177 * 37 =
        // 6549 pixels, and a check for each could flood the output.
        int keyed = 0, wrong = 0;
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                const bool key = face->ColourAt(x, y) == kKeyColour;
                keyed += key;
                // The face is read from its own corner, but frame and background are read at the
                // button's place in the window, hence the offset by rect.x and rect.y.
                const uint32_t expected = key ? PixelAt(background.get(), rect.x + x, rect.y + y)
                                              : OpaquePixel(face->ColourAt(x, y));
                wrong += PixelAt(frame, rect.x + x, rect.y + y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "face " << faceId;
        // Without at least one keyed pixel, a count of zero wrong ones would say nothing about the
        // background showing through.
        EXPECT_GT(keyed, 0) << "face " << faceId << " has key-colour corners";
    }

    // Being a member of the derived class, the dialog is destroyed before the fakes in the base
    // that it refers to.
    std::unique_ptr<CUpgradeDlg> dlg;
    CairoSurface background;
};

TEST_F(ComposedFrameTest, ButtonsShowTheFaceOfTheirState) {
    CairoSurface frame = dlg->ComposeFrame();
    ExpectFace(frame.get(), kStart, 181);
    ExpectFace(frame.get(), {655, 0, 72, 17}, 184);
    ExpectFace(frame.get(), kHome, 182);
    ExpectFace(frame.get(), {108, 456, 95, 20}, 189);

    // Taken as a starting value because opening may already have asked for redraws.
    const int redraws = view.redraws;
    dlg->OnMouseMove(kStart.x + 80, kStart.y + 18, false);
    EXPECT_EQ(view.redraws, redraws + 1);
    frame = dlg->ComposeFrame();
    // Hovering changes the face of Start from 181 to 191, while Home keeps 182. The press below
    // brings face 190.
    ExpectFace(frame.get(), kStart, 191);
    ExpectFace(frame.get(), kHome, 182);
    dlg->OnLeftDown(kStart.x + 80, kStart.y + 18);
    // The temporary surface lives until the end of the full expression, so the raw pointer stays
    // valid during the call.
    ExpectFace(dlg->ComposeFrame().get(), kStart, 190);
    dlg->OnMouseLeave();
}

TEST_F(ComposedFrameTest, LanguagePictureIsBlendedByItsAlpha) {
    CairoSurface frame = dlg->ComposeFrame();
    const CairoSurface picture = LoadPng(BuiltInResource(ResourceType::Png, kLanguagePictureId));
    int partial = 0, wrong = 0;
    for (int y = 0; y < kLanguagePictureRect.height; ++y) {
        for (int x = 0; x < kLanguagePictureRect.width; ++x) {
            const int fx = kLanguagePictureRect.x + x, fy = kLanguagePictureRect.y + y;
            // The language box is drawn over this part of the picture, so its pixels are not a
            // plain blend.
            if (kLanguageBoxRect.Contains(fx, fy)) continue;
            const uint32_t src = PixelAt(picture.get(), x, y), dst = PixelAt(background.get(), fx, fy);
            // The alpha is in the top byte, and the colour bytes are already multiplied by it.
            const uint32_t a = src >> 24;
            partial += a > 0 && a < 255;
            uint32_t expected = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                // Premultiplied "over": source + destination * (1 - source alpha).
                const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
                // Adding 127 before dividing by 255 rounds to the nearest value. With s = 60, d =
                // 200 and a = 128 this gives (200 * 127 + 127) / 255 = 100, so 160. The limit of
                // 255 keeps a channel from spilling into the next one.
                expected |= std::min(255u, s + (d * (255 - a) + 127) / 255) << shift;
            }
            const uint32_t got = PixelAt(frame.get(), fx, fy);
            // Each channel may differ by 1, since the drawing library may round otherwise. `wrong`
            // therefore counts channels, not pixels.
            for (int shift : {16, 8, 0})
                wrong += std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 1;
        }
    }
    // Fully opaque or fully clear pixels would also come out right from a plain copy or a skip, so
    // the blend is tested only if enough pixels lie between.
    EXPECT_GT(partial, 100) << "the picture has partly transparent pixels";
    EXPECT_EQ(wrong, 0);
}

TEST_F(ComposedFrameTest, BandsAroundTheBrowserNeverCoverIt) {
    long area = 0;
    for (const WindowRect& band : BandsAround(kBrowserRect, 727, 486)) {
        area += static_cast<long>(band.width) * band.height;
        // Samples every seventh pixel in both directions, starting at the band's corner.
        for (int y = band.y; y < band.bottom(); y += 7)
            for (int x = band.x; x < band.right(); x += 7) ASSERT_FALSE(kBrowserRect.Contains(x, y));
    }
    // 353322 - 284000 = 69322 pixels. A gap between the bands would make the sum smaller, an
    // overlap larger.
    EXPECT_EQ(area, 727L * 486 - 710L * 400);
}

}  // namespace
