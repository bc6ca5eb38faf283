// The main window's web banner: a web view whose context menu never opens. The only file of the
// launcher that sees the web engine.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

GtkWidget* CreateWebBanner();
void NavigateWebBanner(GtkWidget* banner, const std::string& url);
