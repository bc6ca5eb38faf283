#include "launcher/ui/web_banner.h"

#include <webkit2/webkit2.h>

namespace {

gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

}  // namespace

GtkWidget* CreateWebBanner() {
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "context-menu", G_CALLBACK(NoContextMenu), nullptr);
    return view;
}

void NavigateWebBanner(GtkWidget* banner, const std::string& url) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(banner), url.c_str());
}
