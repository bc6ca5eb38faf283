/*
 * Turns one control line into a login id and a factory of packets. The second word picks the kind;
 * numbers are converted and a list file is read and checked during the parse, so a bad line is
 * refused before anything is sent. The factories hold their values by copy and can run after the
 * line is gone. The guild kind differs: it does its lookup each time the factory runs, through the
 * context's table and presence.
 */
#include "testpeers/messenger/scripted_send.h"

#include <memory>
#include <vector>

#include "infra/smart_stream.h"
#include "platform/file_io.h"
#include "platform/net_socket.h"
#include "platform/text.h"
#include "testpeers/messenger/line_words.h"
#include "testpeers/messenger/stat_server.h"

namespace qmsg {
namespace {

constexpr std::string_view kSealedFileHead = "ssi3";
constexpr std::size_t kSealedFileHeadSize = 8;  // the head and its checksum

// The text from the `index`th word to the end of the line.
std::u16string RestFrom(std::string_view line, const std::vector<std::string_view>& words, std::size_t index) {
    // The words are views into the line, so the difference of the pointers is the word's offset in
    // it. In "alice message 1 7 the  server" word 4 starts at offset 18, and the double space
    // after it is kept. The words must come from this same line.
    if (index >= words.size()) return {};
    return plat::Widen(line.substr(std::size_t(words[index].data() - line.data())));
}

// The sealed stream of a server list file, checked to open as one.
std::optional<std::vector<uint8_t>> ServerList(const std::string& path, std::string* why) {
    std::vector<uint8_t> bytes;
    // The limit leaves room for a full chunk and the head before it.
    if (plat::ReadWholeFile(path, bytes, kServerDataChunk + kSealedFileHeadSize) != plat::FileResult::Ok) {
        *why = "cannot read " + path;
        return std::nullopt;
    }
    // A file with the head loses its first eight bytes; any other file is taken as a bare stream.
    if (bytes.size() >= kSealedFileHeadSize && std::equal(kSealedFileHead.begin(), kSealedFileHead.end(), bytes.begin()))
        bytes.erase(bytes.begin(), bytes.begin() + kSealedFileHeadSize);
    CISmartStream in;
    uint32_t consumed = 0;
    // The size is tested again because a file without the head may have passed the read limit
    // while being over one chunk. The stream must also use up all the bytes, so a tail after it is
    // refused.
    if (bytes.size() > kServerDataChunk || !in.Open(bytes.data(), bytes.size(), &consumed) ||
        consumed != bytes.size()) {
        *why = path + " holds no sealed stream";
        return std::nullopt;
    }
    // The bytes go back still sealed; opening them was only a check.
    return bytes;
}

}  // namespace

std::optional<ScriptedSend> ParseScriptedSend(std::string_view line, const ScriptContext& context, std::string* error) {
    // The reason given by each refusal, unless ServerList replaces it with one that names the
    // path.
    std::string why = "not understood";
    const auto words = LineWords(line);
    auto fail = [&]() -> std::optional<ScriptedSend> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (words.size() < 2) return fail();
    ScriptedSend send;
    if (words[0] != "*") send.loginId = std::string(words[0]);
    const std::string_view what = words[1];
    auto count = [&](std::size_t n) { return words.size() == n + 2; };
    auto number = [&](std::size_t i, auto& value) { return WordNumber(words[i + 2], value); };

    if (what == "servers" && count(1)) {
        const std::string path =
            words[2].front() == '/' ? std::string(words[2]) : context.folder + "/" + std::string(words[2]);
        auto list = ServerList(path, &why);
        if (!list) return fail();
        // The list moves into the factory, and each call copies it into its own packet.
        send.make = [list = std::move(*list)] {
            auto* p = new CServerConfigPacket;
            p->serverList = list;
            p->sealedLength = uint32_t(list.size());
            return p;
        };
    } else if (what == "session" && count(3)) {
        uint64_t key = 0;
        uint32_t address = 0;
        uint16_t port = 0;
        if (!number(0, key) || !plat::ParseDottedIpv4(words[3], address) || !number(2, port)) return fail();
        send.make = [=] {
            auto* p = new CSessionServerInfoPacket;
            p->sessionKey = key;
            p->serverAddress = address;
            p->serverPort = port;
            return p;
        };
    } else if (what == "config" && count(5)) {
        uint32_t mask = 0;
        uint8_t flags[4] = {};
        if (!number(0, mask)) return fail();
        for (std::size_t i = 0; i < 4; ++i)
            if (!number(i + 1, flags[i])) return fail();
        send.make = [=] {
            auto* p = new CConfigPacket;
            p->validMask = mask;
            // The capture copies the whole array, not a pointer to the local one.
            std::copy(flags, flags + 4, p->flags);
            return p;
        };
    } else if (what == "message" && words.size() >= 4) {
        uint32_t messageClass = 0, kind = 0;
        if (!number(0, messageClass) || !number(1, kind)) return fail();
        // Empty when the line ends after the kind number, which is accepted.
        const std::u16string text = RestFrom(line, words, 4);
        send.make = [=] {
            auto* p = new CMessagePacket;
            p->messageClass = messageClass;
            p->messageKind = kind;
            p->text.Assign(text);
            return p;
        };
    } else if (what == "notify" && words.size() >= 3) {
        uint32_t type = 0;
        if (!number(0, type)) return fail();
        const std::u16string text = RestFrom(line, words, 3);
        send.make = [=] {
            auto* p = new CCustomNotifyPacket;
            p->notification.notifyType = type;
            p->notification.text.Assign(text);
            return p;
        };
    } else if (what == "guild" && count(1) && context.table && context.presence) {
        uint64_t key = 0;
        if (!number(0, key)) return fail();
        // The context is copied, but its table and presence are pointers, so both must live as
        // long as the factory.
        send.make = [context, key] {
            return GuildOnlineInfo(*context.table, *context.presence, key, context.sessionAddress, context.sessionPort);
        };
    } else if (what == "collect" && count(1)) {
        uint32_t enable = 0;
        if (!number(0, enable)) return fail();
        send.make = [=] {
            auto* p = new CEnableCollectSysEventPacket;
            p->enable = enable;
            return p;
        };
    } else {
        // A known kind with the wrong number of words ends here too, as does a guild line without
        // a table or presence.
        return fail();
    }
    return send;
}

}  // namespace qmsg
