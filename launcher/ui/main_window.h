// The main window on GTK: a borderless window shaped by its picture, the composed frame painted
// around the web banner at its place, the language list as a popup under the box. Pointer, key
// and close events go to the toolkit-free CUpgradeDlg, which decides what they do.
#pragma once

#include "launcher/upgrade_dlg.h"

// Runs the window modally; IDOK or IDCANCEL.
int RunMainWindowDialog(CUpgradeDlg& dlg);
