// Gzip of a whole file (level 9), for reports that travel compressed.
#pragma once

#include <string>

// Compresses `source` into a new owner-only `destination` (replaced when it exists), copying in
// chunks of at most 0x10000 bytes. True only when every byte went in and the gzip file closed
// cleanly; a destination left by a failure is removed.
bool GzipFile(const std::string& source, const std::string& destination);
