// The main window's web banner: a web view whose context menu never opens. The only file of the
// launcher that sees the web engine.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

// The environment setting that names a PEM certificate the banner also trusts, for the hosts it is
// navigated to (a loopback site's own certificate, trusted by one run); without it only the system's
// authorities are.
inline constexpr char kBannerCertificateVariable[] = "QUOR_BANNER_CERTIFICATE";

GtkWidget* CreateWebBanner();
void NavigateWebBanner(GtkWidget* banner, const std::string& url);
