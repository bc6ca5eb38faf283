// Wrappers of the core, login, virtual-user, own-profile and identity calls.
#include "calls/configuration.h"
#include "calls/core.h"
#include "calls/identity.h"
#include "calls/login.h"
#include "calls/profile.h"
#include "calls/virtual_user.h"
#include "gameapi/call_helpers.h"
#include "gameapi/client_object.h"

using namespace gameapi;

namespace {

// The auth result the reply carries, whatever the transport returned (preset 20000).
constexpr auto kAuthResult = [](auto& call, int) { return int(call.authResult); };

}  // namespace

// The unnamed parameter is ignored: whatever value the caller gives, the same call goes out. As in
// the other wrappers, Run takes two functions: the first builds the call object, the second turns
// the finished call and its result into the wrapper's return value.
int CZTCOClientObject::BringForwardStandAloneMsg(uint32_t) {
    return Run([] { return CZTBringForwardStandAloneMsgFunc(); }, kResult);
}

int CZTCOClientObject::RegisterCallback(uint32_t windowHandle, uint32_t messageId) {
    return Run([&] { return CZTRegisterCallbackFunc(windowHandle, messageId); }, kResult);
}

int CZTCOClientObject::ResetCallback(uint32_t windowHandle) {
    return Run([&] { return CZTResetCallbackFunc(windowHandle); }, kResult);
}

// Each text is converted inside the building function, and the converted copies are temporaries
// that end with its return statement. The pointers are good only while the call's constructor
// runs, so the call object must not rely on them later.
int CZTCOClientObject::LoginVirtual(const char* nickname, uint32_t virtualIdCode, const char* position) {
    return Run([&] { return CZTLoginVirtualFunc(Wide(nickname, 64).get(), virtualIdCode, Wide(position, 64).get()); },
               kResult);
}

int CZTCOClientObject::LogoutVirtual() {
    return Run([] { return CZTLogoutVirtualFunc(); }, kResult);
}

int CZTCOClientObject::GetMyVirtualUserList(std::vector<CZTVirtualUserInfo>& out, uint32_t gameCodeFilter) {
    // The filter goes into the call. The returned list is moved out of the call object, so it
    // replaces what out held instead of being appended, and c.virtualUsers must not be read
    // afterwards.
    return Run([&] { return CZTGetMyVirtualUserListFunc(gameCodeFilter); },
               CopiedOnSuccess([&](CZTGetMyVirtualUserListFunc& c) { out = std::move(c.virtualUsers); }));
}

int CZTCOClientObject::ChangeMyPosition(const char* position) {
    return Run([&] { return CZTChangeMyPositionFunc(Wide(position, 64).get()); }, kResult);
}

int CZTCOClientObject::SendRefreshMessage(uint32_t kind) {
    return Run([&] { return CZTSendRefreshMessageFunc(kind); }, kResult);
}

int CZTCOClientObject::ChangeMyLevel(uint32_t level, uint32_t secondLevel) {
    return Run([&] { return CZTChangeMyLevelFunc(level, secondLevel); }, kResult);
}

int CZTCOClientObject::RemoveMyVirtualUser(const CZTVirtualUserKey* virtualUser) {
    // The key is dereferenced while the call is built, so a null one has to return 0 before Run is
    // reached.
    if (!virtualUser) return 0;
    return Run([&] { return CZTRemoveMyVirtualUserFunc(*virtualUser); }, kResult);
}

// The passport is raw bytes with an explicit length: unlike the two texts it is not widened, so
// passportLength must count the bytes that are really there.
int CZTCOClientObject::LoginPassport(const char* loginId, const char* password, const void* passport,
                                     uint32_t passportLength, uint32_t flags, uint32_t region) {
    return Run(
        [&] {
            return CZTLoginPassportFunc(Wide(loginId, 64).get(), Wide(password, 64).get(),
                                        static_cast<const char*>(passport), passportLength, flags, region);
        },
        kResult);
}

int CZTCOClientObject::LoginMessenger(uint32_t flags) {
    return Run([&] { return CZTLoginMessengerFunc(flags); }, kResult);
}

int CZTCOClientObject::LogoutMessenger() {
    return Run([] { return CZTLogoutMessengerFunc(); }, kResult);
}

// Uses the constructor that takes one text and the region. The return value is the reply's auth
// result, so callers must not read it as the plain call result that LoginMessenger and similar
// wrappers give.
int CZTCOClientObject::LoginAuthPassport(const char* passport, uint32_t region) {
    return Run([&] { return CZTLoginAuthFunc(Wide(passport, 4096).get(), region); }, kAuthResult);
}

int CZTCOClientObject::LoginAuth(const char* loginId, const char* password, uint32_t region, const char* extraText,
                                 uint32_t signInValue, uint32_t* resultDetail) {
    return Run(
        [&] {
            return CZTLoginAuthFunc(Wide(loginId, 256).get(), Wide(password, 128).get(), region,
                                    Wide(extraText, 512).get(), signInValue);
        },
        [&](CZTLoginAuthFunc& c, int) {
            // The reader ignores the call result, so the detail is written on failure too, with
            // whatever the call object then holds. A null resultDetail only skips this copy; the
            // auth result is still returned.
            if (resultDetail) *resultDetail = c.resultDetail;
            return int(c.authResult);
        });
}

int CZTCOClientObject::LoginAuthSecondary(const char* loginId, const char* password) {
    return Run(
        [&] {
            // The call needs a name here because its connection field is set after construction.
            // The converted texts are already gone by the next line, so nothing added below may
            // depend on them. The region is fixed at 0.
            CZTLoginAuthFunc call(Wide(loginId, 256).get(), Wide(password, 128).get(), 0);
            call.connection = 1;
            return call;
        },
        kAuthResult);
}

int CZTCOClientObject::LogoutAuth() {
    return Run([] { return CZTLogoutAuthFunc(); }, kResult);
}

// Same call as LogoutAuth, which leaves the constructor's default arguments in place;
// LogoutAuthSecondary spells out 0 and 1 instead.
int CZTCOClientObject::LogoutAuthPrimary() { return LogoutAuth(); }

int CZTCOClientObject::LogoutAuthSecondary() {
    return Run([] { return CZTLogoutAuthFunc(0, 1); }, kResult);
}

int CZTCOClientObject::Initialize(uint32_t gameCode) {
    // The flags are fixed to the default set, so the game code is the one thing a caller of this
    // wrapper can choose.
    return Run([&] { return CZTInitializeFunc(gameCode, kGameDefaultFlags); }, kResult);
}

int CZTCOClientObject::LoginAuthSecurityCN(const char* firstText, const char* answerText) {
    return Run([&] { return CZTLoginAuthSecurityCNFunc(Wide(firstText, 4096).get(), Wide(answerText, 1024).get()); },
               kAuthResult);
}

int CZTCOClientObject::GetGameToken(const char* tokenText, uint32_t* tokenValue) {
    return Run([&] { return CZTGetGameTokenFunc(Wide(tokenText, 32).get()); },
               [&](CZTGetGameTokenFunc& c, int result) {
                   // The token is stored only when the call result is non-zero, while the returned
                   // value is the auth result either way. After a failed call *tokenValue keeps
                   // its old content, so the caller should set it beforehand if it means to read
                   // it.
                   if (result != 0 && tokenValue) *tokenValue = c.tokenValue;
                   return int(c.authResult);
               });
}

int CZTCOClientObject::Finalize() {
    return Run([] { return CZTFinalizeFunc(); }, kResult);
}

int CZTCOClientObject::PCBangLogin(const char* text) {
    return Run([&] { return CZTPCBangLoginFunc(Wide(text, 9).get()); }, kAuthResult);
}

int CZTCOClientObject::SetAuthClosedCallback(plat::HostCallback callback) {
    // The host callback is registered when the call is built, and the call carries what the
    // registration returned, not the caller's own value.
    return Run([&] { return CZTSetAuthClosedCallbackFunc(plat::RegisterHostCallback(callback)); }, kResult);
}

// ---- own profile, settings, news, passport and machine ----

namespace {

// Flag points to a member of ConfigSettings, where the four flags are declared; CZTGetConfigFunc
// inherits them, which is why c.*Flag works on the call. Choosing the member at compile time lets
// one body serve the four getters.
template <uint32_t ConfigSettings::*Flag>
uint32_t ConfigFlag(uint32_t mask) {
    // A failed call gives 0, which a caller cannot tell from a flag whose value is 0.
    return Run([&] { return CZTGetConfigFunc(mask); },
               [](CZTGetConfigFunc& c, int result) { return result != 0 ? c.*Flag : 0u; });
}

// Each public setter fills one place and passes 0 in the other three: ChangeConfigFlag2(5) sends
// 0, 5, 0, 0. The fifth argument stays null for all of them.
int ChangeConfig(uint32_t f1, uint32_t f2, uint32_t f3, uint32_t f4) {
    return Run([&] { return CZTChangeConfigFunc(f1, f2, f3, f4, nullptr); }, kResult);
}

}  // namespace

// The member and the mask must name the same flag. Both are plain 32-bit kinds, so a mismatched
// pair would still compile and read a field other than the one asked for.
uint32_t CZTCOClientObject::GetConfigFlag1() { return ConfigFlag<&CZTGetConfigFunc::flag1>(kConfigFlag1); }
uint32_t CZTCOClientObject::GetConfigFlag2() { return ConfigFlag<&CZTGetConfigFunc::flag2>(kConfigFlag2); }
uint32_t CZTCOClientObject::GetConfigFlag3() { return ConfigFlag<&CZTGetConfigFunc::flag3>(kConfigFlag3); }
uint32_t CZTCOClientObject::GetConfigFlag4() { return ConfigFlag<&CZTGetConfigFunc::flag4>(kConfigFlag4); }

// Either text may be null, and the one-field forms below rely on that: they pass null for the
// texts they do not set, 0 for an unset status, and kMaskInfoNotSet for the mask. The last
// constructor argument is 0 for all of them.
int CZTCOClientObject::ChangeMyInfo(uint32_t status, const char* word, const char* nickname, uint32_t maskInfo) {
    return Run([&] { return CZTChangeMyInfoFunc(status, Wide(word, 64).get(), Wide(nickname, 64).get(), maskInfo, 0); },
               kResult);
}

int CZTCOClientObject::ChangeMyInfoNumber(uint32_t status) {
    return ChangeMyInfo(status, nullptr, nullptr, CZTChangeMyInfoFunc::kMaskInfoNotSet);
}

int CZTCOClientObject::ChangeMyInfoText1(const char* word) {
    return ChangeMyInfo(0, word, nullptr, CZTChangeMyInfoFunc::kMaskInfoNotSet);
}

int CZTCOClientObject::ChangeMyInfoText2(const char* nickname) {
    return ChangeMyInfo(0, nullptr, nickname, CZTChangeMyInfoFunc::kMaskInfoNotSet);
}

int CZTCOClientObject::ChangeConfigFlag1(uint32_t value) { return ChangeConfig(value, 0, 0, 0); }
int CZTCOClientObject::ChangeConfigFlag2(uint32_t value) { return ChangeConfig(0, value, 0, 0); }
int CZTCOClientObject::ChangeConfigFlag3(uint32_t value) { return ChangeConfig(0, 0, value, 0); }
int CZTCOClientObject::ChangeConfigFlag4(uint32_t value) { return ChangeConfig(0, 0, 0, value); }

int CZTCOClientObject::GetLocalConfig(uint32_t key, char* out) {
    // The value is copied with a bound of 1024, so out needs room for 1024 chars.
    // ChangeLocalConfig uses the same bound when it sends a value.
    return Run([&] { return CZTGetLocalConfigFunc(key); },
               CopiedOnSuccess([&](CZTGetLocalConfigFunc& c) { CopyOut(c.value, out, 1024); }));
}

int CZTCOClientObject::ChangeLocalConfig(uint32_t key, const char* value) {
    return Run([&] { return CZTChangeLocalConfigFunc(key, Wide(value, 1024).get()); }, kResult);
}

uint32_t CZTCOClientObject::GetCount() {
    // A failed call also gives 0, so the return value alone does not separate an empty count from
    // an error.
    return Run([] { return CZTGetCountFunc(2); },
               [](CZTGetCountFunc& c, int result) { return result != 0 ? c.count : 0u; });
}

int CZTCOClientObject::ChangeNickname(uint32_t gameCode, uint32_t virtualIdCode, const char* nickname) {
    // A null nickname returns 0 without a call, whereas ChangeMyInfo takes null for a text that is
    // not set. An empty string is not null and does go through.
    if (!nickname) return 0;
    return Run([&] { return CZTChangeNicknameFunc(gameCode, virtualIdCode, Wide(nickname, 32).get()); }, kResult);
}

int CZTCOClientObject::ChangeMetaData(uint32_t gameCode, uint32_t virtualIdCode, const char* metaData) {
    // Null is refused as in ChangeNickname, but the text bound here is 1000 instead of 32.
    if (!metaData) return 0;
    return Run([&] { return CZTChangeMetaDataFunc(gameCode, virtualIdCode, Wide(metaData, 1000).get()); }, kResult);
}

int CZTCOClientObject::RequestNews() {
    return Run([] { return CZTRequestNewsFunc(); }, kResult);
}

int CZTCOClientObject::CheckNews(uint32_t value1, uint32_t value2, uint32_t value3) {
    return Run([&] { return CZTCheckNewsFunc(value1, value2, value3); }, kResult);
}

namespace {

// The reply text into a 1024-char buffer and the buffer; null, with the buffer emptied, on failure.
template <class Call, class Text>
char* TextOrNull(Call call, Text Call::*text, char* out) {
    // The caller has already built the call, so this function just hands Run a copy of it. The
    // text member is a parameter because the calls keep their reply under different names, such as
    // passport and question.
    return Run([&] { return call; },
               [&](Call& c, int result) -> char* {
                   if (result == 0) {
                       Empty(out);
                       return nullptr;
                   }
                   return CopyOut(c.*text, out, 1024);
               });
}

}  // namespace

char* CZTCOClientObject::GetBrastelPassport(char* out) {
    // GetBrastelPassport and GetBrastelPassport1 differ only in this constructor argument, 0 or 1;
    // both need a buffer of 1024 chars.
    return TextOrNull(CZTGetBrastelPassportFunc(0), &CZTGetBrastelPassportFunc::passport, out);
}

char* CZTCOClientObject::GetBrastelPassport1(char* out) {
    return TextOrNull(CZTGetBrastelPassportFunc(1), &CZTGetBrastelPassportFunc::passport, out);
}

char* CZTCOClientObject::GetSecurityQuestion(char* out) {
    return TextOrNull(CZTGetSecurityQuestionFunc(), &CZTGetSecurityQuestionFunc::question, out);
}

char* CZTCOClientObject::GetBqHWID(char* out) {
    // With no buffer there is nothing to fill, so the call is not made at all.
    if (!out) return nullptr;
    return Run([] { return CZTGetBqHWIDFunc(); },
               [&](CZTGetBqHWIDFunc& c, int result) {
                   if (result == 0) {
                       Empty(out);
                       // Failure returns the emptied buffer, not null as TextOrNull does. A caller
                       // has to look at the text itself, since a null return here means only that
                       // out was null.
                       return out;
                   }
                   // The buffer needs room for 64 chars, not the 1024 that the TextOrNull wrappers
                   // require.
                   return CopyOut(c.machineId, out, 64);
               });
}

uint32_t CZTCOClientObject::GetSecurityCodeCN() {
    // The call result is ignored: the code is returned as the call object holds it, even when the
    // call failed.
    return Run([] { return CZTGetSecurityCodeCNFunc(); },
               [](CZTGetSecurityCodeCNFunc& c, int) { return c.securityCode; });
}
