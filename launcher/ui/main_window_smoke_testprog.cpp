// The main window on a real (virtual) display, driven as a user would through the X server's test
// extension, for the smoke test: main_window_smoke <banner colour rrggbb> <screenshot folder>.
//
// The install folder and the current folder are $QUOR_ROOT, which holds the settings, the language
// files and the fake game. The banner site's certificate is trusted as Halvorn trusts it, through
// QUOR_BANNER_CERTIFICATE. In order it checks, printing one line for each that holds:
//   "banner shown"    the banner's page came over HTTPS and fills the banner (its background colour);
//   "shaped"          the corners of the window show the screen beneath, its inside the frame;
//   "hover face"      the start button shows its normal face, and its over face under the pointer;
//   "language DEU"    a click on the box opens the list, a click on its second entry picks it;
//   "no right button" a right click on the banner never reaches it, the left click after it does;
//   "result=<n>"      after Enter (ignored) and a click on start, the window's result.
// Screenshots go to <screenshot folder>/main_window*.png. Each step gives up after 30 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/platform_services.h"
#include "launcher/ui/gtk_display.h"
#include "launcher/ui/main_window.h"
#include "platform/find_files.h"
#include "platform/known_folders.h"

// After our headers: the X headers define names such as None as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr auto kStepLimit = std::chrono::seconds(30);

// Addresses the link buttons would open, printed instead of opening a browser.
class PrintingShell final : public LauncherShell {
public:
    bool OpenUrl(const std::string& url) override {
        std::printf("open %s\n", url.c_str());
        return true;
    }
};

struct Driver {
    CUpgradeDlg* dlg = nullptr;
    uint32_t bannerColour = 0;  // 0xFFrrggbb
    std::string shotDir;
    GtkWidget* window = nullptr;
    GtkWidget* banner = nullptr;
    std::vector<std::string> loaded;  // banner addresses whose load finished
    std::vector<guint> bannerPresses;  // the buttons of the presses the banner saw
    int step = 0;
    std::chrono::steady_clock::time_point stepStart = std::chrono::steady_clock::now();
    GdkPixbuf* normalShot = nullptr;

    void Next() {
        ++step;
        stepStart = std::chrono::steady_clock::now();
    }
};

GtkWidget* FindMainWindow() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title && std::strcmp(title, kMainWindowTitle) == 0 && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return found;
}

GtkWidget* FindBanner(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* l = children; l && !found; l = l->next) found = FindBanner(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

void OnLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Driver*>(data)->loaded.push_back(webkit_web_view_get_uri(view));
}

gboolean OnBannerPress(GtkWidget*, GdkEventButton* e, gpointer data) {
    static_cast<Driver*>(data)->bannerPresses.push_back(e->button);
    return FALSE;  // the banner handles it as usual
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    std::printf("banner load failed: %s: %s\n", uri, error->message);
    return FALSE;
}

void Origin(GtkWidget* window, int& x, int& y) { gdk_window_get_origin(gtk_widget_get_window(window), &x, &y); }

GdkPixbuf* Screenshot() {
    GdkWindow* root = gdk_get_default_root_window();
    return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

void Save(GdkPixbuf* shot, const std::string& path) {
    const std::string temp = path + ".part";
    if (gdk_pixbuf_save(shot, temp.c_str(), "png", nullptr, nullptr)) std::rename(temp.c_str(), path.c_str());
}

uint32_t ScreenPixel(GdkPixbuf* shot, int x, int y) {
    if (x < 0 || y < 0 || x >= gdk_pixbuf_get_width(shot) || y >= gdk_pixbuf_get_height(shot)) return 0;
    const guchar* p = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
    return 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
}

// Share of the pixels of `rect` (window coordinates) that the screen shows as the frame has them.
double FrameMatch(GdkPixbuf* shot, cairo_surface_t* frame, const WindowRect& rect, int ox, int oy) {
    int same = 0;
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x) same += ScreenPixel(shot, ox + x, oy + y) == PixelAt(frame, x, y);
    return static_cast<double>(same) / (rect.width * rect.height);
}

Display* X() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// A jump next to the place, then the last pixel of the way, as a hand moves.
void MovePointer(int x, int y) {
    XTestFakeMotionEvent(X(), -1, x - 1, y, CurrentTime);
    XTestFakeMotionEvent(X(), -1, x, y, CurrentTime);
    XSync(X(), False);
}

void Click(int x, int y) {
    MovePointer(x, y);
    XTestFakeButtonEvent(X(), 1, True, CurrentTime);
    XTestFakeButtonEvent(X(), 1, False, CurrentTime);
    XSync(X(), False);
}

void PressKey(KeySym key) {
    const KeyCode code = XKeysymToKeycode(X(), key);
    XTestFakeKeyEvent(X(), code, True, CurrentTime);
    XTestFakeKeyEvent(X(), code, False, CurrentTime);
    XSync(X(), False);
}

bool Loaded(const Driver& d, const char* query) {
    for (const std::string& uri : d.loaded)
        if (uri.find(query) != std::string::npos) return true;
    return false;
}

gboolean Step(gpointer data) {
    auto* d = static_cast<Driver*>(data);
    if (std::chrono::steady_clock::now() - d->stepStart > kStepLimit) {
        std::printf("gave up at step %d\n", d->step);
        std::fflush(stdout);
        std::exit(4);
    }
    const WindowRect start = d->dlg->button(MainButton::Start).rect();
    int ox = 0, oy = 0;
    switch (d->step) {
    case 0:  // the window is up and its banner loaded
        d->window = FindMainWindow();
        if (!d->window) return G_SOURCE_CONTINUE;
        d->banner = FindBanner(d->window);
        if (!d->banner) return G_SOURCE_CONTINUE;
        g_signal_connect(d->banner, "load-changed", G_CALLBACK(OnLoad), d);
        g_signal_connect(d->banner, "load-failed", G_CALLBACK(OnLoadFailed), d);
        g_signal_connect(d->banner, "button-press-event", G_CALLBACK(OnBannerPress), d);
        d->Next();
        return G_SOURCE_CONTINUE;
    case 1: {
        if (!Loaded(*d, "lang=en")) return G_SOURCE_CONTINUE;
        Origin(d->window, ox, oy);
        GdkPixbuf* shot = Screenshot();
        // Inside the banner, away from the page's text: its background once the page is painted
        // (a refused certificate leaves an error page or nothing there).
        if (ScreenPixel(shot, ox + kBrowserRect.x + 4, oy + kBrowserRect.bottom() - 4) != d->bannerColour) {
            g_object_unref(shot);
            return G_SOURCE_CONTINUE;
        }
        std::printf("banner shown\n");
        const CairoSurface frame = d->dlg->ComposeFrame();
        const uint32_t outside = ScreenPixel(shot, 2, 2);  // the bare screen, far from the window
        const int w = d->dlg->width() - 1, h = d->dlg->height() - 1;
        bool corners = true;
        for (const auto& [x, y] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}})
            corners &= ScreenPixel(shot, ox + x, oy + y) == outside && PixelAt(frame.get(), x, y) != outside;
        const bool inside = FrameMatch(shot, frame.get(), {20, 2, 400, 30}, ox, oy) > 0.99;
        const bool normal = FrameMatch(shot, frame.get(), start, ox, oy) > 0.99;
        if (!inside || !normal) {
            g_object_unref(shot);
            return G_SOURCE_CONTINUE;  // not drawn yet
        }
        if (corners) std::printf("shaped\n");
        Save(shot, d->shotDir + "/main_window.png");
        d->normalShot = shot;
        MovePointer(ox + start.x + start.width / 2, oy + start.y + start.height / 2);
        d->Next();
        return G_SOURCE_CONTINUE;
    }
    case 2: {
        if (!d->dlg->button(MainButton::Start).over()) return G_SOURCE_CONTINUE;
        Origin(d->window, ox, oy);
        GdkPixbuf* shot = Screenshot();
        const CairoSurface frame = d->dlg->ComposeFrame();
        const bool over = FrameMatch(shot, frame.get(), start, ox, oy) > 0.99;
        const bool changed = FrameMatch(d->normalShot, frame.get(), start, ox, oy) < 0.5;
        if (!over) {
            g_object_unref(shot);
            return G_SOURCE_CONTINUE;
        }
        if (changed) std::printf("hover face\n");
        Save(shot, d->shotDir + "/main_window_hover.png");
        g_object_unref(shot);
        const WindowRect box = d->dlg->languageBox().rect();
        Click(ox + box.x + box.width / 2, oy + box.y + box.height / 2);
        d->Next();
        return G_SOURCE_CONTINUE;
    }
    case 3: {
        if (!d->dlg->languageBox().dropped()) return G_SOURCE_CONTINUE;
        Origin(d->window, ox, oy);
        const WindowRect list = d->dlg->languageBox().ListRect();
        const WindowRect entry = d->dlg->languageBox().EntryRect(1);
        const int x = ox + list.x + entry.x + entry.width / 2, y = oy + list.y + entry.y + entry.height / 2;
        MovePointer(x, y);
        if (d->dlg->languageBox().hotItem() != 1) return G_SOURCE_CONTINUE;
        GdkPixbuf* shot = Screenshot();
        Save(shot, d->shotDir + "/main_window_languages.png");
        g_object_unref(shot);
        Click(x, y);
        d->Next();
        return G_SOURCE_CONTINUE;
    }
    case 4: {
        const std::string* code = d->dlg->languageBox().GetItemCode(d->dlg->languageBox().GetCurSel());
        if (d->dlg->languageBox().dropped() || !code || *code != "DEU" || !Loaded(*d, "lang=de"))
            return G_SOURCE_CONTINUE;
        std::printf("language %s\n", code->c_str());
        Origin(d->window, ox, oy);
        const int x = ox + kBrowserRect.x + kBrowserRect.width / 2, y = oy + kBrowserRect.y + kBrowserRect.height / 2;
        MovePointer(x, y);
        for (const unsigned button : {3u, 1u}) {
            XTestFakeButtonEvent(X(), button, True, CurrentTime);
            XTestFakeButtonEvent(X(), button, False, CurrentTime);
        }
        XSync(X(), False);
        d->Next();
        return G_SOURCE_CONTINUE;
    }
    case 5: {
        // The presses arrive in order: once the left one is there, a right one would be too.
        const auto& seen = d->bannerPresses;
        if (std::find(seen.begin(), seen.end(), 1u) == seen.end()) return G_SOURCE_CONTINUE;
        if (std::find(seen.begin(), seen.end(), 3u) == seen.end()) std::printf("no right button\n");
        Origin(d->window, ox, oy);
        PressKey(XK_Return);
        Click(ox + start.x + start.width / 2, oy + start.y + start.height / 2);
        d->Next();
        return G_SOURCE_CONTINUE;
    }
    default: return G_SOURCE_CONTINUE;  // the click on start ends the window
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (!OpenLauncherDisplay(&argc, &argv)) return 3;

    const std::string root = plat::PlatformRoot();
    plat::SetCurrentFolder(root);
    CUpgradeApp app;
    app.StoreCommandLine({root + "/Halvorn", "/BrastelPP:pp1"});
    app.LocateInstallation(app.arguments[0]);
    PlatformProfiles profiles;
    PlatformFiles files;
    PrintingShell shell;
    CUpgradeDlg dlg(app, {profiles, files, shell, {}, BuiltInResource, "ENG"});

    Driver driver;
    driver.dlg = &dlg;
    driver.bannerColour = 0xFF000000u | static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    driver.shotDir = argv[2];
    // Below the toolkit's redraw and resize: a step (a screenshot, a composed frame) can take longer
    // than its interval on a busy machine, and a poll at the default priority would then be due on
    // every turn of the loop and starve the paint it waits for.
    g_timeout_add_full(G_PRIORITY_LOW, 20, Step, &driver, nullptr);
    const int result = RunMainWindowDialog(dlg);
    std::printf("result=%d\n", result);
    if (driver.normalShot) g_object_unref(driver.normalShot);
    return 0;
}
