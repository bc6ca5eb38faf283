// The launcher's mouse hook: right-button presses and releases are dropped before any window of
// the process sees them, so no context menu opens anywhere, the web banner's included. Installed
// once; it stays for the life of the process.
#pragma once

void InstallRightButtonFilter();
