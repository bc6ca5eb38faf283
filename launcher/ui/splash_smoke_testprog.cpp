// The splash dialog on a real display, for the smoke test: splash_smoke <version url> <screenshot>.
// It runs the splash with the version check against <version url>; once the splash has been drawn it
// takes a screenshot of the screen, compares the splash's place on it with the picture (printing
// "picture shown" when they agree), and saves the screenshot as <screenshot> (PNG). At the end it
// prints "result=<dialog result>". The install folder lies under $QUOR_ROOT.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/fake_services.h"
#include "launcher/platform_services.h"
#include "launcher/ui/gtk_display.h"
#include "launcher/ui/splash_dialog.h"
#include "platform/known_folders.h"

namespace {

struct Watch {
    std::string shotPath;
    GdkPixbuf* picture = nullptr;
    GtkWidget* splash = nullptr;
    int draws = 0;
    bool shot = false;
};

gboolean AfterDraw(GtkWidget*, cairo_t*, gpointer data) {
    ++static_cast<Watch*>(data)->draws;
    return FALSE;
}

GtkWidget* FindSplash() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title && std::strcmp(title, kSplashTitle) == 0 && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return found;
}

// Share of sampled picture pixels found on the screen where the splash lies.
double PictureMatch(GdkPixbuf* screen, GdkPixbuf* picture, int x0, int y0) {
    const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
    int same = 0, total = 0;
    for (int y = 2; y < h; y += 7) {
        for (int x = 2; x < w; x += 7) {
            if (x0 + x >= gdk_pixbuf_get_width(screen) || y0 + y >= gdk_pixbuf_get_height(screen)) continue;
            const guchar* p = gdk_pixbuf_read_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                              x * gdk_pixbuf_get_n_channels(picture);
            const guchar* s = gdk_pixbuf_read_pixels(screen) + (y0 + y) * gdk_pixbuf_get_rowstride(screen) +
                              (x0 + x) * gdk_pixbuf_get_n_channels(screen);
            ++total;
            if (std::abs(p[0] - s[0]) + std::abs(p[1] - s[1]) + std::abs(p[2] - s[2]) <= 12) ++same;
        }
    }
    return total ? static_cast<double>(same) / total : 0.0;
}

gboolean Poll(gpointer data) {
    auto* w = static_cast<Watch*>(data);
    if (!w->splash) {
        w->splash = FindSplash();
        if (w->splash) {
            // The window's own drawing ends after its picture's (which stops the signal there).
            g_signal_connect_after(w->splash, "draw", G_CALLBACK(AfterDraw), w);
            gtk_widget_queue_draw(w->splash);  // it may have been drawn before we watched
        }
        return G_SOURCE_CONTINUE;
    }
    if (w->draws == 0) return G_SOURCE_CONTINUE;
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* screen =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(w->splash), &x, &y);
    const double match = screen ? PictureMatch(screen, w->picture, x, y) : 0.0;
    std::printf("splash at %d,%d, %.0f%% of the picture on the screen\n", x, y, match * 100);
    if (match >= 0.95) std::printf("picture shown\n");
    const std::string temp = w->shotPath + ".part";
    if (screen && gdk_pixbuf_save(screen, temp.c_str(), "png", nullptr, nullptr)) std::rename(temp.c_str(), w->shotPath.c_str());
    if (screen) g_object_unref(screen);
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (!OpenLauncherDisplay(&argc, &argv)) return 3;

    Watch watch;
    watch.shotPath = argv[2];
    const std::string_view bytes = SplashPictureBytes();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    watch.picture = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    g_object_unref(loader);
    g_timeout_add(20, Poll, &watch);

    CUpgradeApp app;
    app.StoreCommandLine({plat::PlatformRoot() + "/Halvorn"});
    app.LocateInstallation(app.arguments[0]);
    PlatformFiles files;
    qlaunch::CallLog log;
    qlaunch::FakeBridge bridge(log);
    // A long deadline: the test holds the reply until it has the screenshot.
    ClientVersionCheck check(app, files, bridge, {argv[1], "https://www.halvorn.example/?lang=en", 60000, ""});
    const int result = CDlgSplash(check).DoModal();
    std::printf("result=%d\n", result);
    g_object_unref(watch.picture);
    return 0;
}
