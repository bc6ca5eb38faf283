// Writes the check log from a given current directory: "<dir> <units>" writes a line of <units>
// 'x' characters and then the line "n=5".
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "infra/log_file.h"

int main(int argc, char** argv) {
    if (argc != 3 || ::chdir(argv[1]) != 0) return 2;
    WriteCheckLog(u"%s", std::u16string(static_cast<std::size_t>(std::atoi(argv[2])), u'x'));
    WriteCheckLog(u"n=%d", 5);
    return 0;
}
