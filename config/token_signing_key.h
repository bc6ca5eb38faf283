// The token signing key of the client library's configuration: [Settings] "TokenSigningKey" of
// "quorlink.ini", found where its server entry is (beside the program, in the region folder,
// beside the parent's program). No file, or no value there, leaves the default of the infra
// constants. The key is a secret: nothing writes it to a log or shows it.
#pragma once

#include <string>

std::u16string ConfiguredTokenSigningKey();
