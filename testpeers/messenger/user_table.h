// The messenger test servers' user table: users with their number, login id, password digest and
// nickname; friendships (both ways); guilds with their members. Read from a small text file, one entry
// a line, fields apart by spaces, "#" starting a comment line:
//
//   user <number> <login id> <salt> <digest> <nickname>
//   friends <login id> <login id>
//   guild <key> <game code> <name> <login id> ...
//   keep <login id> <packet code> <packet text>
//   passport <login id> <salt> <digest>
//
// A "keep" line holds one thing the user changed (a profile text, a category, a filed or blocked
// friend, a note waiting for delivery) as the packet that states it (PacketText); the login server
// makes them and reads them back. Format writes the table back in this form.
// The digest is PasswordDigest(salt, password); no password is kept in the clear. A "passport" line
// lets the user log in with a passport text instead, kept the same way: PasswordDigest(salt, text). A user's key on the
// wire is its number in the high 32 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmsg {

struct MessengerUser {
    uint32_t number = 0;
    std::string loginId;
    std::string salt;
    std::string digest;
    std::string nickname;
    std::vector<std::size_t> friends;  // indexes into the table's users
    struct Kept {
        uint32_t code = 0;
        std::string text;
    };
    std::vector<Kept> kept;
    std::string passportSalt;  // both empty: no passport login
    std::string passportDigest;

    uint64_t UserKey() const { return uint64_t(number) << 32; }
};

struct MessengerGuild {
    uint64_t key = 0;
    uint32_t gameCode = 0;  // the game whose guild it is
    std::string name;
    std::vector<std::size_t> members;
};

// HMAC-SHA256 of the password under the salt, 64 uppercase hexadecimal characters.
std::string PasswordDigest(std::string_view salt, std::string_view password);

class UserTable {
public:
    static constexpr std::size_t kMaxFileBytes = 16 << 20;  // kept notes make it grow

    // The table of `path`, or nothing (and `error` naming the file, and the line that does not parse)
    // for a file that is missing, too large or has a line that does not parse.
    static std::optional<UserTable> Load(const std::string& path, std::string* error = nullptr);
    // `errorLine` (when given) receives the number of the line an error is about, 0 for none.
    static std::optional<UserTable> Parse(std::string_view text, std::string* error = nullptr, int* errorLine = nullptr);

    // The user of `loginId` when `password` matches its digest; null otherwise.
    const MessengerUser* Check(std::string_view loginId, std::string_view password) const;
    // The user whose passport is `passport`; null for an empty or unknown one.
    const MessengerUser* CheckPassport(std::string_view passport) const;
    const MessengerUser* FindByLogin(std::string_view loginId) const;
    const MessengerUser* FindByKey(uint64_t userKey) const;
    std::size_t IndexOf(const MessengerUser& user) const { return std::size_t(&user - users_.data()); }

    const std::vector<MessengerUser>& Users() const { return users_; }
    // Makes the two users friends of each other; false when they are one user or already friends.
    bool AddFriends(std::size_t a, std::size_t b);
    std::vector<MessengerUser::Kept>& KeptOf(std::size_t user) { return users_.at(user).kept; }

    // The table as a file holds it; Parse of it gives the same table.
    std::string Format() const;
    // Format written to `path` at once (a temporary file renamed over it); false, with the file left
    // as it was, when it cannot be written or would be larger than Load takes.
    bool Save(const std::string& path) const;
    const std::vector<MessengerGuild>& Guilds() const { return guilds_; }

private:
    std::vector<MessengerUser> users_;
    std::vector<MessengerGuild> guilds_;
};

// One "passport" line for `passport` under `salt`.
std::string PassportLine(std::string_view loginId, std::string_view salt, std::string_view passport);

// One "user" line for `password` under `salt`, as a table file holds it.
std::string UserLine(uint32_t number, std::string_view loginId, std::string_view salt, std::string_view password,
                     std::string_view nickname);

}  // namespace qmsg
