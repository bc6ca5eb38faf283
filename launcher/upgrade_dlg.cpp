/*
 * Sets up the main window once, then answers its events until one of them ends it. OnInitDialog
 * must come first, because it stores the view that most handlers use unchecked. A language picked
 * in the list runs through OnListClick to OnCbnSelchangeLanguage, which saves it and updates the
 * box, the banner and the links. Start, Quit, Escape and a close request all finish in End, the
 * one place that tells the view to close; after it, `ended_` stops pointer moves, presses and
 * redraws.
 */
#include "launcher/upgrade_dlg.h"

#include "launcher/failure_notes.h"
#include "launcher/game_launch.h"
#include "launcher/platform_services.h"
#include "launcher/startup.h"

// Fills the services the caller left empty, so the other methods call `runGame` and `notice`
// without a check. The parameter has been moved from by then, hence the tests on `services_`.
CUpgradeDlg::CUpgradeDlg(CUpgradeApp& app, MainWindowServices services)
    : app_(app), services_(std::move(services)) {
    if (!services_.runGame)
        services_.runGame = [](const CUpgradeApp& a, const std::string* code) { return RunGame(a, code); };
    if (services_.systemLanguage.empty()) services_.systemLanguage = GetSystemLanguageCode();
    if (!services_.notice)
        services_.notice = [](const std::string& text) {
            WriteMessageLine({kApplicationName, text, MessageIcon::None});
        };
}

bool CUpgradeDlg::OnInitDialog(MainWindowView& view) {
    view_ = &view;
    const ResourceFinder find = services_.resources;
    view.SetIcon(find(ResourceType::Icon, kMainIconId));

    const std::string_view bytes = find(ResourceType::Bitmap, kMainBackgroundId);
    background_ = ReadBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (background_) backgroundImage_ = SurfaceFromBitmap(*background_);
    if (!backgroundImage_) {
        // Drops a bitmap that was read but gave no surface, so width() and height() report 0 and
        // agree with ComposeFrame, which returns null.
        background_.reset();
        view.Messages().Show({kApplicationName, kBackgroundMissingText, MessageIcon::Error});
        return false;
    }
    languagePicture_ = LoadPngResource(kLanguagePictureId, view.Messages(), find);

    for (const MainButtonLayout& l : kMainButtons) {
        CButtonST& b = Button(l.button);
        b.SetBitmaps(l.normalId, l.overId, l.pressedId, kNoBitmap, find);
        b.MoveWindow(l.x, l.y, 10, 10);
        b.SetPressedStyle(kPressedStyleNone);
        b.SizeToContent();
        b.SetDrawBorder(false);
    }
    languageBox_.MoveWindow(kLanguageBoxRect.x, kLanguageBoxRect.y, kLanguageBoxRect.width, kLanguageBoxRect.height);
    for (int i = 0; i < kLanguageBoxImageCount; ++i)
        languageBox_.SetItemImage(i, kLanguageBoxPictureIds[static_cast<std::size_t>(i)], view.Messages(), find);

    // The order matters from here: the sites and language files feed the combo, and the combo's
    // selection decides the first banner and links. With no language selected `code` is null: the
    // banner is not navigated, but the links are still set.
    const std::string folder = services_.files.CurrentFolder();
    sites_ = ReadLauncherSites(services_.profiles, folder);
    languageFiles_ = LanguageFilesIn(folder);
    FillLanguageCombo();
    const std::string* code = languageBox_.GetItemCode(languageBox_.GetCurSel());
    NavigateBanner(code);
    SetLinks(code);

    // `region_` stays empty when no region results. The view then gets the full rectangle, and
    // HitTest falls back to the same rectangle, so what is shown and what can be hit agree.
    region_ = CRegionCreator().CreateRegion(&*background_, kKeyColour, kKeyColour565);
    // A picture without a single window pixel keeps the plain rectangle.
    view.SetShape(background_->width, background_->height,
                  region_.value_or(WindowRegion{{{0, 0, background_->width, background_->height}}}));
    view.SetTitle(kMainWindowTitle);
    view.PlaceBrowser(kBrowserRect);
    view.BringToFront();
    return true;
}

void CUpgradeDlg::FillLanguageCombo() {
    const std::string user = GetUserLanguageCode(services_.profiles, languageFiles_, services_.systemLanguage);
    LanguageChoice choice =
        ChooseLanguage(user, services_.systemLanguage, ReadLanguageList(services_.profiles, languageFiles_));
    // The window runs on without a list, but a box that offers nothing would otherwise go unexplained.
    if (choice.codes.empty())
        services_.notice(services_.profiles.HasFile(languageFiles_.listFile)
                             ? EmptyLanguageListNote(languageFiles_.listFile)
                             : MissingLanguageListNote(languageFiles_.listFile));
    // The codes go in before the selection, which is an index into them.
    for (std::string& code : choice.codes) languageBox_.AddCode(std::move(code));
    languageBox_.SetDisplayedText(&choice.displayedText);
    languageBox_.SetCurSel(choice.selection);
}

// The "-bql" flag shapes the address, so CUpgradeApp::ScanBqlFlag must have run before the window
// is set up.
void CUpgradeDlg::NavigateBanner(const std::string* code) {
    if (code) view_->Navigate(BannerAddress(sites_, *code, app_.bqlFlag == 1));
}

void CUpgradeDlg::SetLinks(const std::string* code) {
    const std::string home = GetHomePageUrl(sites_, code), signUp = GetSignUpUrl(sites_, code);
    Button(MainButton::Home).SetURL(home.c_str());
    Button(MainButton::SignUp).SetURL(signUp.c_str());
}

// The first match wins: shape, browser, buttons, language box. A point in none of them but inside
// the shape is background, which OnLeftDown turns into a drag.
MainWindowPart CUpgradeDlg::HitTest(int x, int y) const {
    if (region_ ? !region_->Contains(x, y) : !WindowRect{0, 0, width(), height()}.Contains(x, y))
        return MainWindowPart::Outside;
    if (kBrowserRect.Contains(x, y)) return MainWindowPart::Browser;
    for (const CButtonST& b : buttons_)
        if (b.rect().Contains(x, y)) return MainWindowPart::Button;
    if (languageBox_.rect().Contains(x, y)) return MainWindowPart::LanguageBox;
    return MainWindowPart::Background;
}

void CUpgradeDlg::Redraw() {
    if (view_ && !ended_) view_->Redraw();
}

void CUpgradeDlg::OnMouseMove(int x, int y, bool leftHeld) {
    if (ended_) return;
    bool changed = false;
    // `|=` does not short-circuit, so each button sees the move even after one has changed. Moving
    // from one button straight to another can thus update both faces, with a single redraw at the
    // end.
    for (CButtonST& b : buttons_) changed |= b.OnMouseMove(x, y, leftHeld).redraw;
    changed |= languageBox_.OnMouseMove(x, y);
    if (changed) Redraw();
}

void CUpgradeDlg::OnMouseLeave() {
    if (ended_) return;
    bool changed = languageBox_.OnMouseLeave();
    for (CButtonST& b : buttons_) changed |= b.CancelHover().redraw;
    if (changed) Redraw();
}

PressResult CUpgradeDlg::OnLeftDown(int x, int y) {
    if (ended_) return PressResult::None;
    if (languageBox_.dropped()) {
        // A press outside the open list only closes it.
        OnListDismissed();
        return PressResult::None;
    }
    switch (HitTest(x, y)) {
    case MainWindowPart::Background: return PressResult::Drag;
    case MainWindowPart::Button:
        // HitTest says only that some button was hit, so the press is offered to all of them and
        // each decides for itself.
        for (CButtonST& b : buttons_)
            if (b.OnLeftDown(x, y).redraw) Redraw();
        return PressResult::None;
    case MainWindowPart::LanguageBox:
        // An empty list is not opened; there would be nothing to pick.
        if (languageBox_.GetCount() > 0) {
            languageBox_.ShowDropDown(true);
            view_->ShowLanguageList(true);
            Redraw();
        }
        return PressResult::None;
    default: return PressResult::None;
    }
}

// Offers the release to the buttons wherever it falls, without HitTest, so one pressed earlier
// learns of a release outside it. The loop tests `ended_` each time round because a click on Start
// or Quit may end the window midway.
void CUpgradeDlg::OnLeftUp(int x, int y) {
    for (std::size_t i = 0; i < buttons_.size() && !ended_; ++i) {
        const ButtonChange change = buttons_[i].OnLeftUp(x, y);
        if (change.redraw) Redraw();
        if (!change.clicked) continue;
        if (!buttons_[i].OnClicked(services_.shell))
            view_->Messages().Show({"Error", UrlNotOpenedText(buttons_[i].url()), MessageIcon::Error});
        // Pairs the two arrays by index. `buttons_` is indexed by the MainButton value, so
        // kMainButtons must list its entries in that same order, or a click would run another
        // button's action.
        switch (kMainButtons[i].button) {
        case MainButton::Start: OnBnClickedStart(); break;
        case MainButton::Quit: OnBnClickedQuit(); break;
        case MainButton::Home:
        case MainButton::SignUp: break;  // the buttons open their own addresses
        }
    }
}

bool CUpgradeDlg::OnKey(DialogKey key) {
    switch (key) {
    case DialogKey::Enter: return true;
    case DialogKey::Escape:
        // With the list open, Escape closes only the list; it takes a second one to end the
        // window.
        if (languageBox_.dropped()) {
            OnListDismissed();
        } else {
            End(IDCANCEL);
        }
        return true;
    case DialogKey::Other: return false;
    }
    return false;
}

void CUpgradeDlg::OnClose() { End(IDCANCEL); }

void CUpgradeDlg::OnListMouseMove(int x, int y) {
    if (languageBox_.dropped() && languageBox_.SetHotItem(languageBox_.EntryAt(x, y))) view_->RedrawLanguageList();
}

void CUpgradeDlg::OnListClick(int x, int y) {
    if (!languageBox_.dropped()) return;
    // Looked up while the list is still open, before the dismissal changes the box's state. A
    // negative entry means the click met no entry. Picking the current entry again still saves it
    // and reloads the banner.
    const int entry = languageBox_.EntryAt(x, y);
    OnListDismissed();
    if (entry < 0) return;
    languageBox_.SetCurSel(entry);
    OnCbnSelchangeLanguage();
}

// The box is marked closed before the view hides the list, so a further dismissal arriving during
// that call returns at the first test.
void CUpgradeDlg::OnListDismissed() {
    if (!languageBox_.dropped()) return;
    languageBox_.ShowDropDown(false);
    view_->ShowLanguageList(false);
    Redraw();
}

void CUpgradeDlg::OnBnClickedStart() {
    // During maintenance the click does nothing and the window stays open.
    if (app_.maintenanceFlag != 0) return;
    // The window closes either way; whether the game started is the program's exit status, and a
    // game that did not start says why first.
    if (!services_.runGame(app_, languageBox_.GetItemCode(languageBox_.GetCurSel()))) {
        app_.gameStartFailed = 1;
        view_->Messages().Show({"Error", GameNotStartedText(app_.gamePath), MessageIcon::Error});
    }
    End(IDOK);
}

void CUpgradeDlg::OnBnClickedQuit() {
    if (view_->Messages().AskYesNo({kApplicationName, kQuitQuestionText, MessageIcon::None})) End(IDCANCEL);
}

void CUpgradeDlg::OnCbnSelchangeLanguage() {
    // The code may be null when nothing is selected: nothing is saved and the banner stays, while
    // the box text and links are still updated.
    const std::string* code = languageBox_.GetItemCode(languageBox_.GetCurSel());
    if (code) SaveUserLanguageCode(services_.profiles, languageFiles_, *code);
    languageBox_.SetDisplayedText(code);
    Redraw();
    NavigateBanner(code);
    SetLinks(code);
}

void CUpgradeDlg::End(int result) {
    if (ended_ || !view_) return;
    // Set before the view is called, so that an event arriving while the list or window closes
    // cannot end the window a second time with another result.
    ended_ = true;
    if (languageBox_.dropped()) {
        languageBox_.ShowDropDown(false);
        view_->ShowLanguageList(false);
    }
    view_->EndDialog(result);
}

// Paints from back to front, so the buttons and the box cover the pictures. The language picture
// is optional; without the background or a new image there is no frame, and callers must expect
// null.
CairoSurface CUpgradeDlg::ComposeFrame() const {
    if (!backgroundImage_) return nullptr;
    CairoSurface frame = NewImage(width(), height());
    if (!frame) return nullptr;
    CairoContext cr(cairo_create(frame.get()));
    cairo_set_source_surface(cr.get(), backgroundImage_.get(), 0, 0);
    cairo_paint(cr.get());
    if (languagePicture_) {
        cairo_set_source_surface(cr.get(), languagePicture_.get(), kLanguagePictureRect.x, kLanguagePictureRect.y);
        cairo_paint(cr.get());
    }
    for (const CButtonST& b : buttons_) b.DrawOnParentDC(cr.get());
    languageBox_.DrawClosed(cr.get());
    // The context is let go before the flush, so all drawing is finished when the surface is
    // handed out.
    cr.reset();
    cairo_surface_flush(frame.get());
    return frame;
}
