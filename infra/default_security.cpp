/*
 * Builds the one pair of owner-only permission sets on first use and returns that same instance on
 * every later call.
 */
#include "infra/default_security.h"

#include "platform/file_io.h"
#include "platform/named.h"

CDefaultSecurity& CDefaultSecurity::GetInstance() {
    static CDefaultSecurity instance;  // built once, safely, whichever thread asks first
    return instance;
}

CDefaultSecurity::CDefaultSecurity()
    : objects_{plat::kOwnerObjectMode, plat::kOwnerFolderMode}, files_{plat::kOwnerFileMode, plat::kOwnerFolderMode} {}
