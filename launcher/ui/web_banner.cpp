#include "launcher/ui/web_banner.h"

#include <webkit2/webkit2.h>

#include <cstdlib>

#include "launcher/platform_services.h"
#include "launcher/startup.h"

namespace {

gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// The certificate the banner's sites may show beside those the system's authorities vouch for, read
// once; null without the setting, or when the file holds none (said in a line). Every other
// certificate is checked as before.
GTlsCertificate* ExtraTrustedCertificate() {
    static GTlsCertificate* const certificate = []() -> GTlsCertificate* {
        const char* path = std::getenv(kBannerCertificateVariable);
        if (!path || !*path) return nullptr;
        GError* error = nullptr;
        GTlsCertificate* read = g_tls_certificate_new_from_file(path, &error);
        if (!read) {
            WriteMessageLine({kApplicationName,
                              std::string(kBannerCertificateVariable) + "=" + path + " names no certificate (" +
                                  (error ? error->message : "unreadable") +
                                  "): the banner trusts the system's authorities alone",
                              MessageIcon::None});
            if (error) g_error_free(error);
        }
        return read;  // kept for the process
    }();
    return certificate;
}

// Trusts the certificate for the host of `url` in this process's web context.
void TrustForHostOf(WebKitWebView* view, GTlsCertificate* certificate, const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return;
    if (const char* host = g_uri_get_host(uri); host && *host)
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host);
    g_uri_unref(uri);
}

}  // namespace

GtkWidget* CreateWebBanner() {
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "context-menu", G_CALLBACK(NoContextMenu), nullptr);
    return view;
}

void NavigateWebBanner(GtkWidget* banner, const std::string& url) {
    if (GTlsCertificate* certificate = ExtraTrustedCertificate()) TrustForHostOf(WEBKIT_WEB_VIEW(banner), certificate, url);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(banner), url.c_str());
}
