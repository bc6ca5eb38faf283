// quor-user-table: writes a user table file for the messenger test servers, each secret kept as a
// salted digest under a fresh random salt, so a script never needs to compute one.
//
//   quor-user-table OUTPUT ENTRY...
//   user=NUMBER,ID,PASSWORD,NICKNAME   passport=ID,TEXT   friends=ID,ID
// The file is written owner-only; ends with 0, or 2 on a bad entry or a file it cannot write.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/step_program.h"
#include "testpeers/messenger/user_table.h"

namespace {

std::string FreshSalt() {
    std::random_device random;
    std::string salt;
    for (int i = 0; i < 16; ++i) salt += "0123456789abcdef"[random() % 16];
    return salt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quor-user-table OUTPUT ENTRY...\n");
        return 2;
    }
    std::string table;
    for (int i = 2; i < argc; ++i) {
        const std::string entry = argv[i];
        const std::size_t eq = entry.find('=');
        const std::string kind = entry.substr(0, eq);
        const std::vector<std::string> f = qtest::Split(eq == std::string::npos ? "" : entry.substr(eq + 1), ',');
        if (kind == "user" && f.size() == 4) {
            table += qmsg::UserLine(qtest::Number(f[0]), f[1], FreshSalt(), f[2], f[3]);
        } else if (kind == "passport" && f.size() == 2) {
            table += qmsg::PassportLine(f[0], FreshSalt(), f[1]);
        } else if (kind == "friends" && f.size() == 2) {
            table += "friends " + f[0] + " " + f[1] + "\n";
        } else {
            std::fprintf(stderr, "quor-user-table: bad entry %s\n", entry.c_str());
            return 2;
        }
    }
    const std::string path = argv[1];
    const std::string temporary = path + ".new";
    const mode_t old = ::umask(077);
    std::ofstream out(temporary, std::ios::trunc);
    ::umask(old);
    out << table;
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "quor-user-table: cannot write %s\n", path.c_str());
        return 2;
    }
    return 0;
}
