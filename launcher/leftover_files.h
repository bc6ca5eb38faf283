// Files an earlier run of the game leaves beside it, removed before each version check:
// "*.log", "*.aks", "DServer.*" and "server.*" (Windows wildcard rules), in this order.
#pragma once

#include <string>

#include "launcher/services.h"

// Deletes the leftovers in `folder`; files that cannot be deleted stay.
void DeleteLeftoverFiles(LauncherFiles& files, const std::string& folder);
