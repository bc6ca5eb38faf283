// The service's crash dumps: "BQD2_1_<program version %016I64X>_<tick %08X>.dmp" in the report
// folder, written by the platform's crash handler.
#pragma once

// Creates the report folder of the current locale and region and installs the handler there (again:
// moves it there); false when either failed (the service runs on without dumps, or with the
// handler where it was).
bool InstallServiceCrashDumps();
