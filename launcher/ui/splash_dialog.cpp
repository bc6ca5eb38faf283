/*
 * Runs a splash window in its own main loop, with a Splash record on DoModal's stack shared by all
 * callbacks. A one-shot timer begins the version check, a repeating one polls it until it is done,
 * and End stores the result and quits the loop. DoModal then tears down what it made.
 */
#include "launcher/ui/splash_dialog.h"

#include <gtk/gtk.h>

#include "launcher/resources.h"
#include "launcher/startup.h"
#include "launcher/ui/gtk_display.h"
#include "launcher/ui/message_dialog.h"

namespace {

// The check runs at most once per process, however many splashes open.
bool g_checkStarted = false;

constexpr guint kTickMs = 20;
// The dialog's size when it has no picture to take its size from.
constexpr int kEmptyWidth = 326, kEmptyHeight = 154;

struct Splash {
    ClientVersionCheck& check;
    GtkWidget* window = nullptr;
    GdkPixbuf* picture = nullptr;
    GMainLoop* loop = nullptr;
    // The id of the pending timer, or 0 when there is none; one field serves both timers because
    // they never run together.
    guint source = 0;
    int result = IDCANCEL;

    void End(int r) {
        result = r;
        // A timer left behind would fire with a pointer to a Splash that is gone once DoModal
        // returns.
        if (source) g_source_remove(source);
        source = 0;
        g_main_loop_quit(loop);
    }
};

GdkPixbuf* LoadPicture(std::string_view bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* picture = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the picture, so a reference is taken before the loader is released; the
    // caller must unref it.
    if (picture) g_object_ref(picture);
    g_object_unref(loader);
    return picture;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* s = static_cast<Splash*>(data);
    if (s->picture) {
        gdk_cairo_set_source_pixbuf(cr, s->picture, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer) {
    switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_Escape: return TRUE;
    default: return FALSE;
    }
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Splash*>(data)->End(IDCANCEL);
    // TRUE stops GTK from destroying the window itself; DoModal does that after the loop ends.
    return TRUE;
}

gboolean OnTick(gpointer data) {
    auto* s = static_cast<Splash*>(data);
    if (!s->check.Tick()) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE already ends this timer, so the id is cleared first to keep End
    // from removing it a second time.
    s->source = 0;
    // Messages from Finish belong to the splash window and are modal to it.
    GtkMessages owned(GTK_WINDOW(s->window));
    s->End(s->check.Finish(owned));
    return G_SOURCE_REMOVE;
}

gboolean OnCheckTimer(gpointer data) {
    auto* s = static_cast<Splash*>(data);
    s->source = 0;
    // A later splash gets no ticks and stays open until it is closed, ending with IDCANCEL.
    if (g_checkStarted) return G_SOURCE_REMOVE;
    g_checkStarted = true;
    s->check.Begin();
    // Finish is reached only after Begin and a Tick that returned true; a false Tick is retried 20
    // ms later.
    s->source = g_timeout_add(kTickMs, OnTick, s);
    return G_SOURCE_REMOVE;
}

}  // namespace

std::string_view SplashPictureBytes() { return BuiltInResource(ResourceType::Bitmap, kSplashPictureId); }

int CDlgSplash::DoModal() {
    Splash s{check_};
    s.loop = g_main_loop_new(nullptr, FALSE);
    s.picture = LoadPicture(pictureBytes_);
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(s.window);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_title(window, kSplashTitle);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    const int width = s.picture ? gdk_pixbuf_get_width(s.picture) : kEmptyWidth;
    const int height = s.picture ? gdk_pixbuf_get_height(s.picture) : kEmptyHeight;
    GtkWidget* area = gtk_drawing_area_new();
    // A window that cannot be resized takes its size from its child's request, so this sets the
    // splash's size.
    gtk_widget_set_size_request(area, width, height);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(area, "draw", G_CALLBACK(OnDraw), &s);
    g_signal_connect(s.window, "key-press-event", G_CALLBACK(OnKey), &s);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(OnDelete), &s);
    gtk_widget_show_all(s.window);

    if (s.picture) {
        s.source = g_timeout_add(kSplashCheckDelayMs, OnCheckTimer, &s);
    } else {
        GtkMessages().Show({kApplicationName, kSplashPictureMissingText, MessageIcon::Error});
    }
    g_main_loop_run(s.loop);

    // The window goes before the picture, since OnDraw paints from the picture.
    gtk_widget_destroy(s.window);
    if (s.picture) g_object_unref(s.picture);
    g_main_loop_unref(s.loop);
    DrainLauncherEvents();
    return s.result;
}
