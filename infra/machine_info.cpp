/*
 * Builds a 14-byte machine record, turns it into text and reads it back. The record holds the MAC
 * of the adapter toward a target address, the system volume's serial at byte 6 and a machine key
 * at byte 10. EncodeHWID mixes it with random bytes into a 17-byte block and writes that in 6-bit
 * characters, so one machine gets different texts from call to call and two texts can be compared
 * only after decoding. DecodeText is the shared inverse behind the decoding, hex and comparison
 * functions. The machine key comes from a file that CreateKeyFile writes and MachineKeyOfFile
 * checks; both use the same 32-bit fold.
 */
#include "infra/machine_info.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "infra/constants.h"
#include "infra/six_bit_text.h"
#include "infra/system_info.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/random.h"
#include "platform/text.h"

namespace {

namespace k = quor::constants;

// Each entry packs 14 positions of 4 bits, the lowest first, and `seen` has one bit per position
// met. A repeated position would put two record bytes in the same block byte and lose one, so it
// is ruled out at compile time.
constexpr bool PositionsArePermutations() {
    for (uint64_t entry : k::kMachineIdPositions) {
        unsigned seen = 0;
        for (int i = 0; i < 14; ++i) {
            const unsigned p = (entry >> (4 * i)) & 0xF;
            if (p > 13 || (seen & (1u << p))) return false;
            seen |= 1u << p;
        }
    }
    return true;
}

constexpr SixBitAlphabet kTextAlphabet{k::kMachineIdAlphabet};

static_assert(PositionsArePermutations(), "every position entry must permute 0..13 in its first 14 nibbles");
static_assert(kTextAlphabet.valid, "the alphabet must be 64 distinct printable characters");

// Three leading bytes (selector, mask, filler) and the 14 record bytes. That is 136 bits, so 22
// full groups of six leave 4 bits for one more.
constexpr std::size_t kBlockSize = 17;
static_assert(SixBitTextLength(kBlockSize) == kHwidTextLength, "the text is the block in 6-bit groups");
constexpr uint16_t kKeyFileMagic = 0x4D4B;
constexpr uint16_t kKeyFileVersion = 1;
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kBodySize = kMachineKeyFileSize - kHeaderSize;
constexpr std::size_t kKeySpan = 64;
// The key span at the last offset ends at 949 + 64 = 1013, inside the body of 1024 - 10 = 1014
// bytes.
constexpr uint16_t kKeyOffsetLimit = 950;  // offsets 0..949
// A key file is 1024 bytes; anything far larger is not one, and is not read whole.
constexpr std::size_t kKeyFileReadCap = 64 * 1024;
constexpr int kKeyDrawAttempts = 64;

unsigned Position(uint8_t selector, std::size_t i) {
    return static_cast<unsigned>((k::kMachineIdPositions[selector] >> (4 * i)) & 0xF);
}

// The high nibble from the first draw, the low nibble from the second.
uint8_t RandomByte() {
    // Two statements fix which draw comes first; within one expression C++ leaves the order of the
    // two calls open.
    const int high = plat::CrtRand() & 0xF;
    const int low = plat::CrtRand() & 0xF;
    return static_cast<uint8_t>(high << 4 | low);
}

void Clear(HwidRecord& record) {
    // Writing through a volatile pointer keeps the compiler from dropping the loop as a store to
    // an object that is no longer read.
    volatile uint8_t* p = record.data();  // the record names the machine; do not leave it on the stack
    for (std::size_t i = 0; i < record.size(); ++i) p[i] = 0;
}

// Bytes are put together one at a time, so the stored format is little-endian whatever the host's
// byte order.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Undoes EncodeHWID: the rotations give back the selector and the mask, and the selector picks the
// entry that tells where each record byte went. If position 0 of that entry is 5, record[0] is
// block[8] ^ mask. The filler in block[2] is not looked at.
bool DecodeText(std::u16string_view text, HwidRecord& record) {
    if (text.size() != kHwidTextLength) return false;
    std::array<uint8_t, kBlockSize> block{};
    if (!DecodeSixBit(text, kTextAlphabet, block.data())) return false;
    const uint8_t selector = std::rotr(block[0], 3);
    const uint8_t mask = std::rotr(block[1], 2);
    for (std::size_t i = 0; i < kHwidRecordSize; ++i) {
        const unsigned p = Position(selector, i);
        // A nibble can be as high as 15, and 3 + 15 would lie past the 17-byte block.
        if (p > 13) return false;
        record[i] = block[3 + p] ^ mask;
    }
    return true;
}

// Null becomes an empty view, which DecodeText refuses by its length, so the callers need no null
// check of their own.
std::u16string_view TextOf(const char16_t* text) {
    // Reads one unit past the valid length, so an over-long text is seen as such without scanning on.
    return text ? std::u16string_view(text, plat::Utf16Length(text, kHwidTextLength + 1)) : std::u16string_view();
}

}  // namespace

// ---- folds ----

uint32_t MachineKeyChecksum32(const uint8_t* bytes, std::size_t length) {
    // Each byte is looked up, XORed in and rotated on by 8 bits, so the result depends on order as
    // well as content. Zero length gives 0.
    uint32_t v = 0;
    for (std::size_t i = 0; i < length; ++i) v = std::rotr(v ^ k::kMachineKeySubstitution[bytes[i]], 8);
    return v;
}

uint16_t MachineKeyChecksum16(const uint8_t* bytes, std::size_t length) {
    uint16_t v = 0;
    // The XOR is computed as int, so it is cast back to 16 bits for rotr to turn the right width.
    for (std::size_t i = 0; i < length; ++i)
        v = std::rotr(static_cast<uint16_t>(v ^ k::kMachineKeySubstitution[bytes[i]]), 8);
    return v;
}

// ---- key file ----

std::string MachineKeyFilePath() {
    // An empty string stands for any failure. The folder is created here, so merely looking for
    // the key can create it too.
    const std::string common = plat::KnownFolderPath(plat::KnownFolder::CommonAppData);
    if (common.empty()) return {};
    const std::string folder = common + "/Brastel/Common";
    if (!plat::MakeFolders(folder)) return {};
    return folder + "/bqmk.dat";
}

int GetMachineKeyFilePath(char16_t* buffer, std::size_t capacity) {
    // Fewer than 260 units are refused even if the path would fit; the buffer stays untouched
    // whenever 0 is returned.
    if (!buffer || capacity < 260) return 0;
    const std::u16string path = plat::Widen(MachineKeyFilePath());
    if (path.empty() || path.size() >= capacity) return 0;
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return 1;
}

CBqMachineKeyFile::CBqMachineKeyFile() { plat::CrtSrand(static_cast<uint32_t>(plat::UnixTime())); }

CBqMachineKeyFile& CBqMachineKeyFile::GetInstance() {
    static CBqMachineKeyFile instance;
    return instance;
}

// The layout is magic at 0, version at 2, body checksum at 4, offset at 8, then the body from 10.
// Any mismatch gives 0, which means "no key"; bytes after the first 1024 are ignored. The key
// itself is not stored but folded from 64 body bytes at the offset.
uint32_t MachineKeyOfFile(const uint8_t* bytes, std::size_t size) {
    if (!bytes || size < kMachineKeyFileSize) return 0;
    const uint8_t* body = bytes + kHeaderSize;
    if (Le16(&bytes[0]) != kKeyFileMagic || Le16(&bytes[2]) != kKeyFileVersion ||
        Le32(&bytes[4]) != MachineKeyChecksum32(body, kBodySize))
        return 0;
    const uint16_t offset = Le16(&bytes[8]);
    // The checksum covers the body only, so the offset needs this check of its own.
    if (offset >= kKeyOffsetLimit) return 0;  // would read past the body
    return MachineKeyChecksum32(body + offset, kKeySpan);
}

uint32_t CBqMachineKeyFile::GetMachineKey() {
    const std::string path = MachineKeyFilePath();
    if (path.empty() || !plat::FileExists(path)) return 0;
    std::vector<uint8_t> file;
    if (plat::ReadWholeFile(path, file, kKeyFileReadCap) != plat::FileResult::Ok) return 0;
    return MachineKeyOfFile(file.data(), file.size());
}

// Does not look for an existing key file first, so calling it again draws a new key for the
// machine.
int CBqMachineKeyFile::CreateKeyFile() {
    std::array<uint8_t, kMachineKeyFileSize> file{};
    uint8_t* body = file.data() + kHeaderSize;
    uint16_t offset = 0;
    bool keyed = false;
    // A zero key means "no key"; a generator that keeps giving one gets a bounded number of tries.
    for (int attempt = 0; attempt < kKeyDrawAttempts && !keyed; ++attempt) {
        for (std::size_t i = 0; i < kBodySize; ++i) body[i] = k::kMachineKeySubstitution[plat::CrtRand() & 0xFF];
        offset = static_cast<uint16_t>(plat::CrtRand() % kKeyOffsetLimit);
        keyed = MachineKeyChecksum32(body + offset, kKeySpan) != 0;
    }
    if (!keyed) return 0;
    PutLe16(&file[0], kKeyFileMagic);
    PutLe16(&file[2], kKeyFileVersion);
    // Computed once the body is final, since a later change to it would make MachineKeyOfFile
    // return 0.
    PutLe32(&file[4], MachineKeyChecksum32(body, kBodySize));
    PutLe16(&file[8], offset);
    const std::string path = MachineKeyFilePath();
    return !path.empty() && plat::WriteFileAtomic(path, file.data(), file.size()) ? 1 : 0;
}

// ---- identifier ----

CBqMachineInfo::CBqMachineInfo() { plat::CrtSrand(static_cast<uint32_t>(plat::UnixTime())); }

CBqMachineInfo& CBqMachineInfo::GetInstance() {
    static CBqMachineInfo instance;
    return instance;
}

int CBqMachineInfo::EncodeHWID(const HwidRecord& record, char16_t* out, std::size_t capacity) {
    // Room for the terminator is part of the requirement.
    if (!out || capacity < kHwidTextLength + 1) return 0;
    const uint8_t selector = RandomByte();
    const uint8_t mask = RandomByte();
    const uint8_t filler = RandomByte();
    std::array<uint8_t, kBlockSize> block{};
    // The amounts 3 and 2 must match DecodeText. A selector of 0x21 is stored as 0x09, and turning
    // that right by 3 gives 0x21 again.
    block[0] = std::rotl(selector, 3);
    block[1] = std::rotl(mask, 2);
    block[2] = std::rotl(filler, 1);
    for (std::size_t i = 0; i < kHwidRecordSize; ++i) {
        const unsigned p = Position(selector, i);
        if (p > 13) return 0;
        block[3 + p] = record[i] ^ mask;
    }
    EncodeSixBit(block.data(), block.size(), kTextAlphabet, out);
    out[kHwidTextLength] = 0;
    return 1;
}

int CBqMachineInfo::GetHWID(const char16_t* target, char16_t* out, std::size_t length) {
    if (!target || !out || length < kHwidTextLength + 1) return 0;
    const std::string host = plat::Narrow(target);
    // A dotted address is taken as it is; only other, non-empty names go to the resolver.
    std::optional<uint32_t> address = ParseDottedIPv4(host);
    if (!address && !host.empty()) address = plat::CurrentSystemSources().ResolveIPv4(host);
    if (!address) return 0;
    const auto mac = AdapterMacToward(*address);
    if (!mac) return 0;
    const uint32_t serial = GetSystemVolumeSerial();
    // A serial of 0 counts as failure, while a machine key of 0 is accepted below, so a machine
    // without a key file still gets an identifier.
    if (serial == 0) return 0;

    HwidRecord record{};
    std::copy(mac->begin(), mac->end(), record.begin());
    PutLe32(&record[6], serial);
    PutLe32(&record[10], CBqMachineKeyFile::GetInstance().GetMachineKey());
    const int ok = EncodeHWID(record, out, length);
    // Runs whether or not the encoding succeeded, which is why the result is kept in `ok` first.
    Clear(record);
    return ok;
}

int CBqMachineInfo::GetDefaultHWID(char16_t* out, std::size_t length) {
    const std::u16string target = plat::Widen(k::kDefaultHwidTarget);
    return GetHWID(target.c_str(), out, length);
}

// ---- decoding ----

int DecodeHWIDText(const char16_t* text, HwidRecord& record) { return DecodeText(TextOf(text), record) ? 1 : 0; }

// `out` receives the 14 record bytes; the two number pointers are optional. Nothing is written
// unless the text decodes.
int DecodeHWID(const char16_t* text, uint8_t* out, std::size_t size, uint32_t* volumeSerial, uint32_t* machineKey) {
    if (!out || size < kHwidRecordSize) return 0;
    HwidRecord record{};
    if (!DecodeText(TextOf(text), record)) return 0;
    std::copy(record.begin(), record.end(), out);
    if (volumeSerial) *volumeSerial = Le32(&record[6]);
    if (machineKey) *machineKey = Le32(&record[10]);
    Clear(record);
    return 1;
}

// Gives 28 upper-case digits, two per record byte with the high half first, or an empty string for
// a text that does not decode.
std::u16string HWIDToHex(const char16_t* text) {
    HwidRecord record{};
    if (!DecodeText(TextOf(text), record)) return {};
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string hex;
    for (uint8_t b : record) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

int IsSameMachine(const char16_t* first, const char16_t* second) {
    HwidRecord a{}, b{};
    if (!DecodeText(TextOf(first), a) || !DecodeText(TextOf(second), b)) return 0;
    // Compares bytes 0 to 9, the MAC and the volume serial. The key in bytes 10 to 13 is left out,
    // so two texts still match when the key file was created or replaced between them.
    return std::equal(a.begin(), a.begin() + 10, b.begin()) ? 1 : 0;
}
