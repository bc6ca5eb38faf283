/*
 * Turns the text form of the table into two vectors and back, and answers lookups and password
 * checks from them. Parse does the reading in two passes, users first and then the lines that name
 * them; Load puts a file in front of it, and Format and Save go the other way. Users refer to each
 * other by position in users_, so the indexes hold only while users are neither removed nor
 * reordered. FindByLogin and FindByKey scan that vector and return pointers into it, which IndexOf
 * turns back into positions by subtraction, so it must be given a user of the same table.
 */
#include "testpeers/messenger/user_table.h"

#include <algorithm>
#include <sstream>

#include "infra/signed_token.h"
#include "platform/file_io.h"
#include "platform/program_options.h"
#include "testpeers/messenger/line_words.h"

namespace qmsg {
namespace {

// Constant-time comparison, so a wrong password takes as long however much of it was right.
bool SameDigest(std::string_view a, std::string_view b) {
    // The loop below indexes b by the length of a, so unequal lengths have to leave here.
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    // Differing bits pile up in diff and are never cleared: 0x41 against 0x43 leaves 2, whatever
    // the later bytes do.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= unsigned(uint8_t(a[i]) ^ uint8_t(b[i]));
    return diff == 0;
}

}  // namespace

std::string PasswordDigest(std::string_view salt, std::string_view password) {
    std::string hex;
    // The salt is the HMAC key and the password the message. A failed HMAC gives an empty string,
    // which matches no digest that has text in it.
    return HmacSha256Hex(salt, password, hex) ? hex : std::string();
}

std::string UserLine(uint32_t number, std::string_view loginId, std::string_view salt, std::string_view password,
                     std::string_view nickname) {
    std::ostringstream line;
    // The fields stand in the order Parse reads them. None of the texts may hold a space, because
    // Parse wants exactly six words.
    line << "user " << number << ' ' << loginId << ' ' << salt << ' ' << PasswordDigest(salt, password) << ' '
         << nickname << '\n';
    return line.str();
}

std::optional<UserTable> UserTable::Load(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!plat::ReadWholeFileSaying(path, bytes, kMaxFileBytes, error)) return std::nullopt;
    // The view borrows bytes only for the call; the table copies what it keeps into its own
    // strings.
    auto table = Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
    if (!table && error) *error = path + ": " + *error;  // a run may name several tables
    return table;
}

std::optional<UserTable> UserTable::Parse(std::string_view text, std::string* error, int* errorLine) {
    UserTable table;
    // Friend and guild lines may name users of later lines: they are resolved at the end.
    struct Pending {
        int lineNumber;
        // These are views into text, which outlives the call, so the deferred lines need no
        // copies.
        std::vector<std::string_view> words;
    };
    std::vector<Pending> later;
    int lineNumber = 0;
    if (errorLine) *errorLine = 0;
    auto fail = [&](int n, const std::string& why) {
        if (error) *error = "line " + std::to_string(n) + ": " + why;
        if (errorLine) *errorLine = n;
        return std::nullopt;
    };
    // With no newline left, end becomes text.size() and at goes one past it, which ends the loop.
    // "a\n" gives two lines, "a" and an empty one that is skipped, so the last line may end in a
    // newline or not.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto words = LineWords(line);
        if (words.empty() || words[0].front() == '#') continue;
        if (words[0] == "user") {
            MessengerUser user;
            if (words.size() != 6 || !WordNumber(words[1], user.number) || user.number == 0) return fail(lineNumber, "bad user");
            user.loginId = words[2];
            user.salt = words[3];
            user.digest = words[4];
            user.nickname = words[5];
            // The key is the number shifted, so this refuses a repeated number as well as a
            // repeated login id.
            if (table.FindByLogin(user.loginId) || table.FindByKey(user.UserKey())) return fail(lineNumber, "user twice");
            table.users_.push_back(std::move(user));
        } else if (words[0] == "friends" || words[0] == "guild" || words[0] == "keep" || words[0] == "passport") {
            later.push_back({lineNumber, words});
        } else {
            return fail(lineNumber, "unknown entry");
        }
    }
    const auto notInTable = [](std::string_view id) { return "no user " + std::string(id) + " in the table"; };
    // From here users_ no longer grows, so the indexes and references taken below stay good.
    for (const Pending& p : later) {
        if (p.words[0] == "passport") {
            if (p.words.size() != 4) return fail(p.lineNumber, "bad passport");
            const MessengerUser* user = table.FindByLogin(p.words[1]);
            if (!user) return fail(p.lineNumber, notInTable(p.words[1]));
            if (!user->passportDigest.empty()) return fail(p.lineNumber, "a second passport of " + user->loginId);
            // The lookup gives a const pointer; going through its index reaches the same user for
            // writing.
            MessengerUser& u = table.users_[table.IndexOf(*user)];
            u.passportSalt = p.words[2];
            u.passportDigest = p.words[3];
            continue;
        }
        if (p.words[0] == "keep") {
            MessengerUser::Kept kept;
            if (p.words.size() != 4 || !WordNumber(p.words[2], kept.code)) return fail(p.lineNumber, "bad keep");
            const MessengerUser* user = table.FindByLogin(p.words[1]);
            if (!user) return fail(p.lineNumber, notInTable(p.words[1]));
            kept.text = p.words[3];
            table.users_[table.IndexOf(*user)].kept.push_back(std::move(kept));
            continue;
        }
        std::vector<std::size_t> named;
        // Names start at word 1 of a friends line and at word 4 of a guild line. A guild line too
        // short to have members skips the loop and is judged by the count below.
        const std::size_t first = p.words[0] == "friends" ? 1 : 4;
        for (std::size_t i = first; i < p.words.size(); ++i) {
            const MessengerUser* user = table.FindByLogin(p.words[i]);
            if (!user) return fail(p.lineNumber, notInTable(p.words[i]));
            named.push_back(table.IndexOf(*user));
        }
        if (p.words[0] == "friends") {
            if (named.size() != 2 || named[0] == named[1]) return fail(p.lineNumber, "bad friends");
            for (int side = 0; side < 2; ++side) {
                auto& list = table.users_[named[side]].friends;
                // Each side is checked by itself, so repeating a friendship, in either order, adds
                // nothing.
                if (std::find(list.begin(), list.end(), named[1 - side]) == list.end()) list.push_back(named[1 - side]);
            }
        } else {
            MessengerGuild guild;
            if (p.words.size() < 4 || !WordNumber(p.words[1], guild.key) || !WordNumber(p.words[2], guild.gameCode) ||
                guild.gameCode == 0)
                return fail(p.lineNumber, "bad guild");
            guild.name = p.words[3];
            guild.members = std::move(named);
            table.guilds_.push_back(std::move(guild));
        }
    }
    return table;
}

bool UserTable::AddFriends(std::size_t a, std::size_t b) {
    if (a == b || a >= users_.size() || b >= users_.size()) return false;
    auto& list = users_[a].friends;
    // One list is enough to look at, since friendships are entered on both sides here and in
    // Parse.
    if (std::find(list.begin(), list.end(), b) != list.end()) return false;
    list.push_back(b);
    users_[b].friends.push_back(a);
    return true;
}

std::string UserTable::Format() const {
    std::ostringstream out;
    // Users are written in vector order, so each gets the same index when the text is read back.
    for (const MessengerUser& u : users_)
        out << "user " << u.number << ' ' << u.loginId << ' ' << u.salt << ' ' << u.digest << ' ' << u.nickname << '\n';
    // A friendship is in both lists but is written once, from the lower index: users 0 and 1 give
    // one line, from user 0.
    for (std::size_t i = 0; i < users_.size(); ++i)
        for (const std::size_t f : users_[i].friends)
            if (i < f) out << "friends " << users_[i].loginId << ' ' << users_[f].loginId << '\n';
    for (const MessengerGuild& g : guilds_) {
        out << "guild " << g.key << ' ' << g.gameCode << ' ' << g.name;
        for (const std::size_t m : g.members) out << ' ' << users_[m].loginId;
        out << '\n';
    }
    for (const MessengerUser& u : users_)
        if (!u.passportDigest.empty())
            out << "passport " << u.loginId << ' ' << u.passportSalt << ' ' << u.passportDigest << '\n';
    for (const MessengerUser& u : users_)
        for (const MessengerUser::Kept& k : u.kept) out << "keep " << u.loginId << ' ' << k.code << ' ' << k.text << '\n';
    return out.str();
}

bool UserTable::Save(const std::string& path) const {
    const std::string text = Format();
    return text.size() <= kMaxFileBytes && plat::WriteFileAtomic(path, text.data(), text.size());
}

const MessengerUser* UserTable::Check(std::string_view loginId, std::string_view password) const {
    const MessengerUser* user = FindByLogin(loginId);
    if (!user) return nullptr;
    // The comparison is byte for byte, so a stored digest must use the same uppercase hexadecimal
    // that PasswordDigest gives.
    return SameDigest(PasswordDigest(user->salt, password), user->digest) ? user : nullptr;
}

const MessengerUser* UserTable::CheckPassport(std::string_view passport) const {
    if (passport.empty()) return nullptr;
    // A passport comes without a login id and each user has a salt, so it is hashed again for each
    // user who has one, and the first match wins. Skipping empty digests also keeps a failed hash,
    // itself empty, from matching a user with no passport.
    for (const MessengerUser& u : users_)
        if (!u.passportDigest.empty() && SameDigest(PasswordDigest(u.passportSalt, passport), u.passportDigest)) return &u;
    return nullptr;
}

std::string PassportLine(std::string_view loginId, std::string_view salt, std::string_view passport) {
    return "passport " + std::string(loginId) + ' ' + std::string(salt) + ' ' + PasswordDigest(salt, passport) + '\n';
}

const MessengerUser* UserTable::FindByLogin(std::string_view loginId) const {
    for (const MessengerUser& u : users_)
        if (u.loginId == loginId) return &u;
    return nullptr;
}

// The whole key is compared: 1 << 32 finds user number 1, while a plain 1 finds nobody.
const MessengerUser* UserTable::FindByKey(uint64_t userKey) const {
    for (const MessengerUser& u : users_)
        if (u.UserKey() == userKey) return &u;
    return nullptr;
}

}  // namespace qmsg
