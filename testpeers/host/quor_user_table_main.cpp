// quor-user-table: writes a user table file for the messenger test servers, each secret kept as a
// salted digest under a fresh random salt, so a script never needs to compute one. The table is read
// back as the servers read it before it is written: what they would refuse is refused here.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/passport_info.h"
#include "platform/program_options.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "testpeers/messenger/user_table.h"

namespace {

constexpr char kProgram[] = "quor-user-table";
constexpr char kHelp[] =
    "usage: quor-user-table OUTPUT ENTRY...\n"
    "Writes the user table of the loopback messenger servers (quor-servers) to OUTPUT, owner-only.\n"
    "Passwords and passports are kept as salted digests only. Entries:\n"
    "  user=NUMBER,ID,PASSWORD,NICKNAME   a user; NUMBER 1 to 4294967295, ID and NICKNAME without blanks\n"
    "  passport=ID,TEXT                   a passport text the user ID logs in with (one per user):\n"
    "                                     \"QS12:<text>:<region>:<user number>:<ticket>\", whose user\n"
    "                                     number must be ID's\n"
    "  friends=ID,ID                      two users who are friends of each other\n"
    "  guild=KEY,GAME,NAME,ID[,ID...]     a guild of the game (its code, not 0) and its members\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 when the table is written, 2 for a bad entry (nothing is written) or a file that\n"
    "cannot be written.\n";

// A passport the table holds must be one that can log in: the library refuses a text that is no
// passport before any server sees it, and the service refuses a login the server answers for
// another user than the passport's number names.
std::string PassportMismatch(const qmsg::UserTable& table, const std::string& id, const std::string& text) {
    PassportInfo passport;
    passport.Parse(plat::Widen(text));
    if (!passport.valid)
        return "not a passport (\"QS12:<text>:<region>:<user number>:<ticket>\"): the library refuses to log in "
               "with it";
    const qmsg::MessengerUser* user = table.FindByLogin(id);
    if (!user || passport.userOid == user->number) return "";
    return "the passport names user number " + std::to_string(passport.userOid) + ", but " + id + " is user " +
           std::to_string(user->number) + ": the service refuses its login as another user's";
}

std::string FreshSalt() {
    std::random_device random;
    std::string salt;
    for (int i = 0; i < 16; ++i) salt += "0123456789abcdef"[random() % 16];
    return salt;
}

// A word of the table's lines: not empty, no blanks or control characters (they would split or end
// the line the servers read).
bool IsWord(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
    return true;
}

// The table line of one entry, or "" with `why`.
std::string LineOf(const std::string& entry, std::string* why) {
    const std::size_t eq = entry.find('=');
    const std::string kind = entry.substr(0, eq);
    const std::vector<std::string> f = qtest::Split(eq == std::string::npos ? "" : entry.substr(eq + 1), ',');
    if (kind == "user" && f.size() == 4) {
        const auto number = plat::ParseBoundedNumber(f[0], 1, 0xFFFFFFFFu);
        if (!number) return *why = "the user number must be a number from 1 to 4294967295", "";
        if (!IsWord(f[1]) || !IsWord(f[3])) return *why = "a login id or nickname that is empty or holds a blank", "";
        return qmsg::UserLine(uint32_t(*number), f[1], FreshSalt(), f[2], f[3]);  // the password: a digest
    }
    if (kind == "passport" && f.size() == 2) {
        if (!IsWord(f[0])) return *why = "a login id that is empty or holds a blank", "";
        if (f[1].empty()) return *why = "an empty passport, which never logs in", "";
        return qmsg::PassportLine(f[0], FreshSalt(), f[1]);
    }
    if (kind == "friends" && f.size() == 2) {
        if (!IsWord(f[0]) || !IsWord(f[1])) return *why = "a login id that is empty or holds a blank", "";
        return "friends " + f[0] + " " + f[1] + "\n";
    }
    if (kind == "guild" && f.size() >= 4) {
        std::string line = "guild";
        for (const std::string& word : f) {
            if (!IsWord(word)) return *why = "a key, game code, name or login id that is empty or holds a blank", "";
            line += " " + word;
        }
        return line + "\n";  // the key and the game code are checked as the servers read them
    }
    *why = kind == "user"       ? "user takes NUMBER,ID,PASSWORD,NICKNAME"
           : kind == "passport" ? "passport takes ID,TEXT"
           : kind == "friends"  ? "friends takes ID,ID"
           : kind == "guild"    ? "guild takes KEY,GAME,NAME and at least one ID"
                                : "not an entry (see --help)";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    if (argc < 3) return plat::ProgramFailure(kProgram, "an output file and at least one entry (see --help)", plat::kExitUsage);
    std::string table;
    std::vector<std::string> entryOfLine = {""};  // line n of the table came from entryOfLine[n]
    for (int i = 2; i < argc; ++i) {
        std::string why;
        const std::string line = LineOf(argv[i], &why);
        if (line.empty()) return plat::ProgramFailure(kProgram, std::string("entry ") + argv[i] + ": " + why, plat::kExitUsage);
        table += line;
        entryOfLine.push_back(argv[i]);
    }
    // What the servers would refuse of the whole (a user twice, an unknown friend, ...).
    std::string error;
    int line = 0;
    const auto parsed = qmsg::UserTable::Parse(table, &error, &line);
    if (!parsed) {
        const std::string why = error.substr(error.find(": ") + 2);
        const std::string entry = line > 0 && line < int(entryOfLine.size()) ? entryOfLine[line] : "?";
        return plat::ProgramFailure(kProgram, "entry " + entry + ": " + why, plat::kExitUsage);
    }
    for (int i = 2; i < argc; ++i) {
        const std::string entry = argv[i];
        if (!entry.starts_with("passport=")) continue;
        const std::vector<std::string> f = qtest::Split(entry.substr(9), ',');
        if (const std::string why = PassportMismatch(*parsed, f[0], f[1]); !why.empty())
            return plat::ProgramFailure(kProgram, "entry " + entry + ": " + why, plat::kExitUsage);
    }

    const std::string path = argv[1];
    const std::string temporary = path + ".new";
    const mode_t old = ::umask(077);
    std::ofstream out(temporary, std::ios::trunc);
    const int openError = errno;
    ::umask(old);
    // The file asked for is the one named: the temporary beside it is this program's own.
    if (!out)
        return plat::ProgramFailure(kProgram, "cannot write " + path + ": " + plat::SystemErrorMessage(openError),
                                    plat::kExitUsage);
    out << table;
    out.close();
    if (!out) {
        std::remove(temporary.c_str());
        return plat::ProgramFailure(kProgram, "cannot write " + path, plat::kExitUsage);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        std::remove(temporary.c_str());
        return plat::ProgramFailure(kProgram, "cannot write " + path + ": " + plat::SystemErrorMessage(renameError),
                                    plat::kExitUsage);
    }
    return 0;
}
