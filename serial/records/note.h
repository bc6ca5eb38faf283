// Game characters and notes (offline messages between characters).
//
//   "cr" v1  CZTCharacter  extra text wstr(32) | game code u32 | character number u32 | id wstr(32)
//   "n2" v1  CZTNoteInfo2  number, type, sub-type u32 | time | read, sent flag u8 | message wstr(2048)
//                          | argument wstr(256) | third text wstr(256) | sender "cr" | list of "cr"
//   "ni" v1  CZTNoteInfo   number, type, sub-type u32 | sender gc, number u32 | read flag u8 | time
//                          | recipients joined with ";" wstr(1024) | sender extra text, id wstr(32)
//                          | message wstr(2048) | argument wstr(256) | third text wstr(256) | "ai" v2
//   "ne" v1  CZTNoteInfoEx value u32 | text wstr(32768)
//   time: year u16, month, day, hour, minute, second u8 (weekday and milliseconds do not travel)
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "serial/fixed_string.h"
#include "serial/records/user.h"
#include "serial/wire_class.h"

struct CZTCharacter : Record<CZTCharacter, SectionTag('c', 'r')> {
    CZTFixedString<32> extraText;
    uint32_t gameCode = 0;         // "maskGameCode"
    uint32_t characterNumber = 0;  // "oidCharacterSN"
    CZTFixedString<32> characterId;  // "CharacterID"

    CZTCharacter() = default;
    CZTCharacter(uint32_t game, const char16_t* id, const char16_t* extra, uint32_t number)
        : extraText(extra), gameCode(game), characterNumber(number), characterId(id) {}
    CZTCharacter(uint32_t game, uint32_t number, const char16_t* id, const char16_t* extra)
        : CZTCharacter(game, id, extra, number) {}

    using S = CZTCharacter;
    static constexpr auto fields = wire::fields(&S::extraText, &S::gameCode, &S::characterNumber, &S::characterId);
};

struct CZTNoteInfo;

struct CZTNoteInfo2 : Record<CZTNoteInfo2, SectionTag('n', '2')> {
    uint32_t noteNumber = 0;  // "oidNoteSN"
    uint32_t type = 0;        // "Type"
    uint32_t subType = 0;     // "SubType"
    plat::SystemTime createTime{};  // "dateCreate"
    int32_t readFlag = 0;  // "IsRead"; travels as a byte
    int32_t sentFlag = 0;  // "IsSend"; travels as a byte
    CZTFixedString<2048> message;  // "Message"
    CZTFixedString<256> argument;  // "Argument"
    CZTFixedString<256> thirdText;
    CZTCharacter sender;
    std::vector<CZTCharacter> recipients;

    CZTNoteInfo2() = default;
    explicit CZTNoteInfo2(const CZTNoteInfo& note);
    // Both flags cleared; the recipients rebuilt from the ";"-joined text.
    CZTNoteInfo2& operator=(const CZTNoteInfo& note);

    using S = CZTNoteInfo2;
    static constexpr auto fields = wire::fields(
        &S::noteNumber, &S::type, &S::subType, wire::within(&S::createTime, wire_shapes::kDateTime),
        wire::u8(&S::readFlag), wire::u8(&S::sentFlag), &S::message, &S::argument, &S::thirdText, &S::sender,
        &S::recipients);
};

struct CZTNoteInfo : Record<CZTNoteInfo, SectionTag('n', 'i')> {
    uint32_t noteNumber = 0;
    uint32_t type = 0;
    uint32_t subType = 0;
    uint32_t senderGameCode = 0;
    uint32_t senderCharacterNumber = 0;
    int32_t readFlag = 0;  // travels as a byte
    plat::SystemTime createTime{};
    CZTFixedString<1024> recipients;  // the recipients' character ids joined with ";"
    CZTFixedString<32> senderExtraText;
    CZTFixedString<32> senderCharacterId;
    CZTFixedString<2048> message;
    CZTFixedString<256> argument;
    CZTFixedString<256> thirdText;
    CZTAvatarFullInfo avatar;

    CZTNoteInfo() = default;
    // The recipients joined as far as they fit whole.
    explicit CZTNoteInfo(const CZTNoteInfo2& note);

    using S = CZTNoteInfo;
    static constexpr auto fields =
        wire::fields(&S::noteNumber, &S::type, &S::subType, &S::senderGameCode, &S::senderCharacterNumber,
                     wire::u8(&S::readFlag), wire::within(&S::createTime, wire_shapes::kDateTime), &S::recipients,
                     &S::senderExtraText, &S::senderCharacterId, &S::message, &S::argument, &S::thirdText,
                     &S::avatar);
};

struct CZTNoteInfoEx : Record<CZTNoteInfoEx, SectionTag('n', 'e')> {
    uint32_t value = 0;
    CZTFixedString<32768> text;

    using S = CZTNoteInfoEx;
    static constexpr auto fields = wire::fields(&S::value, &S::text);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTCharacter);
QUOR_RECORD_INSTANCE(CZTNoteInfo);
QUOR_RECORD_INSTANCE(CZTNoteInfo2);
QUOR_RECORD_INSTANCE(CZTNoteInfoEx);
