/*
 * Deletes matches pattern by pattern; the result of DeleteFile is ignored, so one stuck file does
 * not stop the rest.
 */
#include "launcher/leftover_files.h"

#include "launcher/upgrade_app.h"

void DeleteLeftoverFiles(LauncherFiles& files, const std::string& folder) {
    for (const char* pattern : {"*.log", "*.aks", "DServer.*", "server.*"}) {
        for (const std::string& name : files.FindFiles(folder, pattern)) files.DeleteFile(PathInFolder(folder, name));
    }
}
