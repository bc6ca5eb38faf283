// Writes the check log from a given current directory: "<dir> <units> [text]" writes a line of
// <units> 'x' characters, then the line "n=5", then the text when given.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "infra/log_file.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if ((argc != 3 && argc != 4) || ::chdir(argv[1]) != 0) return 2;
    WriteCheckLog(u"%s", std::u16string(static_cast<std::size_t>(std::atoi(argv[2])), u'x'));
    WriteCheckLog(u"n=%d", 5);
    if (argc == 4) WriteCheckLog(u"%s", plat::Widen(argv[3]));
    return 0;
}
