/*
 * Shows the launcher's main window with GTK and runs it until the dialog ends. GTK's signals are
 * turned into calls on CUpgradeDlg, which holds the behaviour and answers through the
 * MainWindowView methods implemented here. Run lets the dialog initialise first, then shows the
 * window and enters a main loop of its own; EndDialog stores the result and quits that loop. The
 * picture comes from the dialog's composed frame and is drawn around the web banner, while the
 * language list has a popup window that grabs the input as long as it is open.
 */
#include "launcher/ui/main_window.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/ui/gtk_display.h"
#include "launcher/ui/message_dialog.h"
#include "launcher/ui/mouse_hook.h"
#include "launcher/ui/web_banner.h"

namespace {

// The size of the window when it has no picture to take its size from.
constexpr int kEmptyWidth = 567, kEmptyHeight = 361;

// The Enter keys of the main block and the keypad count as the same key.
DialogKey KeyOf(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return DialogKey::Enter;
    case GDK_KEY_Escape: return DialogKey::Escape;
    default: return DialogKey::Other;
    }
}

// The handlers get `this` as their data pointer, so the object must stay in place for as long as
// its widgets exist.
class GtkMainWindow final : public MainWindowView {
public:
    explicit GtkMainWindow(CUpgradeDlg& dlg) : dlg_(dlg) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // The message presenter needs the window as its parent, so it can only be made once the
        // window exists; hence the optional.
        messages_.emplace(GTK_WINDOW(window_));
        GtkWindow* w = GTK_WINDOW(window_);
        gtk_window_set_decorated(w, FALSE);
        gtk_window_set_resizable(w, FALSE);
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
        fixed_ = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window_), fixed_);
        area_ = gtk_drawing_area_new();
        gtk_widget_set_size_request(area_, kEmptyWidth, kEmptyHeight);
        // A drawing area receives no pointer events unless they are asked for. Without this mask
        // the handlers connected below would not be called.
        gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                         GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        gtk_fixed_put(GTK_FIXED(fixed_), area_, 0, 0);
        g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
        g_signal_connect(area_, "button-press-event", G_CALLBACK(OnPress), this);
        g_signal_connect(area_, "button-release-event", G_CALLBACK(OnRelease), this);
        g_signal_connect(area_, "enter-notify-event", G_CALLBACK(OnEnter), this);
        g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
        // A loop of its own, so that ending this dialog quits nothing else.
        loop_ = g_main_loop_new(nullptr, FALSE);
    }

    // Destroying the window takes the widgets inside it along, but the popup is a top-level window
    // and has to go separately. The drain lets GTK finish the closing, as no main loop of this
    // window runs any more.
    ~GtkMainWindow() override {
        if (popup_) gtk_widget_destroy(popup_);
        gtk_widget_destroy(window_);
        g_main_loop_unref(loop_);
        DrainLauncherEvents();
    }

    int Run() {
        InstallRightButtonFilter();
        // Comes before showing, so that size, shape and banner are set when the window first
        // appears. The dialog may already end itself in here.
        dlg_.OnInitDialog(*this);
        gtk_widget_show_all(window_);
        if (raise_) {
            gtk_window_present(GTK_WINDOW(window_));
            // Keep-above was only needed to get to the front; switched off here, it lets other
            // windows cover this one later.
            gtk_window_set_keep_above(GTK_WINDOW(window_), FALSE);
        }
        // A quit before the loop runs has no effect on it, so without this test a dialog that
        // ended during initialisation would wait here for good.
        if (!ended_) g_main_loop_run(loop_);
        return result_;
    }

    MessagePresenter& Messages() override { return *messages_; }

    void SetIcon(std::string_view png) override {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The loader owns the pixbuf and the window takes its own reference, so the loader can
            // be released below. Data that does not decode leaves the icon as it was.
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window_), icon);
        } else {
            // A loader must be closed before its last reference goes, also when the data was bad.
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }

    void SetTitle(const std::string& title) override { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

    void SetShape(int width, int height, const WindowRegion& region) override {
        gtk_widget_set_size_request(area_, width, height);
        std::vector<cairo_rectangle_int_t> rects;
        for (const WindowRect& r : region.rects) rects.push_back({r.x, r.y, r.width, r.height});
        // GTK copies the region in both calls below, so it is destroyed here.
        cairo_region_t* shape = cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
        // Outside the shape the window is neither drawn nor hit: clicks reach what lies beneath.
        gtk_widget_shape_combine_region(window_, shape);
        gtk_widget_input_shape_combine_region(window_, shape);
        cairo_region_destroy(shape);
    }

    // The first call creates the banner, later ones only move and resize it. The place is kept in
    // browser_ because OnDraw leaves it out, and addresses asked for before the banner existed are
    // opened now, in their order.
    void PlaceBrowser(const WindowRect& rect) override {
        if (!banner_) {
            banner_ = CreateWebBanner();
            gtk_fixed_put(GTK_FIXED(fixed_), banner_, rect.x, rect.y);
        } else {
            gtk_fixed_move(GTK_FIXED(fixed_), banner_, rect.x, rect.y);
        }
        browser_ = rect;
        gtk_widget_set_size_request(banner_, rect.width, rect.height);
        for (const std::string& url : pending_) NavigateWebBanner(banner_, url);
        pending_.clear();
    }

    void Navigate(const std::string& url) override {
        if (banner_) NavigateWebBanner(banner_, url);
        else pending_.push_back(url);  // the banner is placed later in the initialisation
    }

    void Redraw() override { gtk_widget_queue_draw(area_); }

    // Opening places the popup in screen coordinates, as the list's rectangle is relative to the
    // window: with the window at (300, 200) and the list at (10, 20), the popup goes to (310,
    // 220).
    void ShowLanguageList(bool show) override {
        if (!show) {
            HidePopup();
            return;
        }
        if (!popup_) MakePopup();
        const WindowRect list = dlg_.languageBox().ListRect();
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
        gtk_widget_set_size_request(popup_, list.width, list.height);
        // The size request only sets a minimum; the resize also makes the popup smaller when the
        // list has shrunk.
        gtk_window_resize(GTK_WINDOW(popup_), list.width, list.height);
        gtk_window_move(GTK_WINDOW(popup_), x + list.x, y + list.y);
        gtk_widget_show_all(popup_);
        gtk_widget_queue_draw(popup_);
        // Every press goes to the list while it is open, so a press anywhere else closes it.
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        // Comes after showing, since a grab on a window that is not visible fails. The result is
        // kept so that HidePopup releases only a grab that was obtained.
        grabbed_ = gdk_seat_grab(seat, gtk_widget_get_window(popup_), GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr,
                                 nullptr, nullptr) == GDK_GRAB_SUCCESS;
    }

    void RedrawLanguageList() override {
        if (popup_) gtk_widget_queue_draw(popup_);
    }

    // The dialog can ask for this before the window is shown; raise_ makes Run finish the job
    // afterwards.
    void BringToFront() override {
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
        raise_ = true;
    }

    // Works before, during and after the loop: ended_ tells Run not to start it, and a running one
    // is quit. Hiding the popup also gives back its grab, which would otherwise keep the input.
    void EndDialog(int result) override {
        result_ = result;
        ended_ = true;
        HidePopup();
        if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
    }

private:
    // The list paints itself on the popup window, which also takes every event of its grab.
    void MakePopup() {
        popup_ = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_transient_for(GTK_WINDOW(popup_), GTK_WINDOW(window_));
        gtk_window_set_type_hint(GTK_WINDOW(popup_), GDK_WINDOW_TYPE_HINT_COMBO);
        // Keeps GTK from painting the theme's background under the list.
        gtk_widget_set_app_paintable(popup_, TRUE);
        gtk_widget_add_events(popup_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK);
        g_signal_connect(popup_, "draw", G_CALLBACK(OnListDraw), this);
        g_signal_connect(popup_, "motion-notify-event", G_CALLBACK(OnListMotion), this);
        g_signal_connect(popup_, "enter-notify-event", G_CALLBACK(OnListEnter), this);
        g_signal_connect(popup_, "button-press-event", G_CALLBACK(OnListPress), this);
        // The grab covers the keyboard too, so keys pressed while the list is open arrive here and
        // need the window's own handler.
        g_signal_connect(popup_, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(popup_, "grab-broken-event", G_CALLBACK(OnListGrabBroken), this);
    }

    // Can be called at any time: without a grab or a popup the matching step is skipped.
    void HidePopup() {
        if (grabbed_) gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
        grabbed_ = false;
        if (popup_) gtk_widget_hide(popup_);
    }

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<GtkMainWindow*>(data);
        const CairoSurface frame = self->dlg_.ComposeFrame();
        if (!frame) return TRUE;
        // The banner paints its own place; the frame goes everywhere around it.
        for (const WindowRect& band : BandsAround(self->browser_, self->dlg_.width(), self->dlg_.height()))
            cairo_rectangle(cr, band.x, band.y, band.width, band.height);
        // The bands were gathered in one path, so this single clip admits them all and the frame
        // is painted once.
        cairo_clip(cr);
        cairo_set_source_surface(cr, frame.get(), 0, 0);
        cairo_paint(cr);
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
        static_cast<GtkMainWindow*>(data)->dlg_.OnMouseMove(static_cast<int>(e->x), static_cast<int>(e->y),
                                                            (e->state & GDK_BUTTON1_MASK) != 0);
        return TRUE;
    }

    static gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer data) {
        auto* self = static_cast<GtkMainWindow*>(data);
        // The second press of a double click arrives as a press of its own before this one.
        if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_PRIMARY) return TRUE;
        // The window has no title bar to move it by, so a press the dialog reports as a drag is
        // handed to the window manager, which wants the position in screen coordinates.
        if (self->dlg_.OnLeftDown(static_cast<int>(e->x), static_cast<int>(e->y)) == PressResult::Drag)
            gtk_window_begin_move_drag(GTK_WINDOW(self->window_), static_cast<gint>(e->button),
                                       static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
        return TRUE;
    }

    static gboolean OnRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
        if (e->button == GDK_BUTTON_PRIMARY)
            static_cast<GtkMainWindow*>(data)->dlg_.OnLeftUp(static_cast<int>(e->x), static_cast<int>(e->y));
        return TRUE;
    }

    // A pointer that jumps into the window brings no motion of its own, only its arrival.
    static gboolean OnEnter(GtkWidget*, GdkEventCrossing* e, gpointer data) {
        static_cast<GtkMainWindow*>(data)->dlg_.OnMouseMove(static_cast<int>(e->x), static_cast<int>(e->y),
                                                            (e->state & GDK_BUTTON1_MASK) != 0);
        return FALSE;
    }

    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
        // A leave into a grab of our own (the pointer held on a button) is no leave.
        if (e->mode == GDK_CROSSING_NORMAL) static_cast<GtkMainWindow*>(data)->dlg_.OnMouseLeave();
        return FALSE;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
        // TRUE stops GTK's handling of the key; one the dialog does not use goes on to GTK.
        return static_cast<GtkMainWindow*>(data)->dlg_.OnKey(KeyOf(e->keyval)) ? TRUE : FALSE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkMainWindow*>(data)->dlg_.OnClose();
        // TRUE keeps GTK from destroying the window itself; the dialog decides, and the destructor
        // destroys it.
        return TRUE;
    }

    static gboolean OnListDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        static_cast<GtkMainWindow*>(data)->dlg_.languageBox().DrawList(cr);
        return TRUE;
    }

    static gboolean OnListMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
        static_cast<GtkMainWindow*>(data)->dlg_.OnListMouseMove(static_cast<int>(e->x), static_cast<int>(e->y));
        return TRUE;
    }

    static gboolean OnListEnter(GtkWidget*, GdkEventCrossing* e, gpointer data) {
        static_cast<GtkMainWindow*>(data)->dlg_.OnListMouseMove(static_cast<int>(e->x), static_cast<int>(e->y));
        return FALSE;
    }

    static gboolean OnListPress(GtkWidget*, GdkEventButton* e, gpointer data) {
        auto* self = static_cast<GtkMainWindow*>(data);
        // Any mouse button counts here, unlike in the main window; the extra events of double and
        // triple clicks are dropped.
        if (e->type != GDK_BUTTON_PRESS) return TRUE;
        // Under the grab, presses elsewhere arrive here too, in the list's coordinates.
        self->dlg_.OnListClick(static_cast<int>(e->x), static_cast<int>(e->y));
        return TRUE;
    }

    static gboolean OnListGrabBroken(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkMainWindow*>(data);
        // The grab is already lost, so it is cleared before the dialog is told; a HidePopup that
        // follows then releases nothing.
        self->grabbed_ = false;
        self->dlg_.OnListDismissed();
        return FALSE;
    }

    CUpgradeDlg& dlg_;
    // Owns fixed_, area_ and banner_ as its descendants; popup_ is destroyed on its own.
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* banner_ = nullptr;
    GtkWidget* popup_ = nullptr;
    std::optional<GtkMessages> messages_;
    GMainLoop* loop_ = nullptr;
    // Addresses asked for before the banner was placed; PlaceBrowser empties it.
    std::vector<std::string> pending_;
    // The banner's place in the window, empty until PlaceBrowser sets it.
    WindowRect browser_{0, 0, 0, 0};
    bool raise_ = false;
    bool grabbed_ = false;
    bool ended_ = false;
    // Counts as cancelled until EndDialog gives another result.
    int result_ = IDCANCEL;
};

}  // namespace

// The view handed to the dialog lives only for this call, so the dialog must not use it after the
// return.
int RunMainWindowDialog(CUpgradeDlg& dlg) {
    GtkMainWindow window(dlg);
    return window.Run();
}
