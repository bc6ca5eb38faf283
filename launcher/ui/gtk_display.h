// The launcher's connection to the display, opened once per process.
#pragma once

// Opens the display (GTK's own options are taken out of the arguments); false when there is none,
// and then no window or dialog of launcher/ui may be used.
bool OpenLauncherDisplay(int* argc, char*** argv);
bool LauncherDisplayOpen();

// Runs what the main loop has pending, without waiting.
void DrainLauncherEvents();
