// The names of a domain's objects, and what a domain may be.
//
// The domain is the text that names one service and its objects. A caller-given domain has 8 to
// 1023 units and no blank: the service's command line ends the domain at the first blank and the
// service serves at most 1023 units, so any other text would name objects the service never makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxDomainUnits = 1023;
inline constexpr std::size_t kMinCallerDomainUnits = 8;
// Not named by a domain: setting it stops every service of the user.
inline constexpr char16_t kPatchEventName[] = u"_QUORLINK_Patch_Event_";

enum class DomainCheck { Ok, Empty, TooShort, TooLong, HasBlank };
// For a domain a caller gives (8..1023 units, no blank).
DomainCheck CheckCallerDomain(std::u16string_view domain);
// For the domain a service is started with (1..1023 units; "default" is the service's own).
DomainCheck CheckServiceDomain(std::u16string_view domain);
const char* DomainCheckText(DomainCheck check);

// The domain of a user's own service: "%08x_%d" of the user number (lower-case hex) and the region.
// The library names it from a passport; the service reads the user back, to log in nobody else.
std::u16string UserServiceDomain(uint32_t user, int32_t region);
// The user a domain of that form names; none for a domain of any other form.
std::optional<uint32_t> UserOfServiceDomain(std::u16string_view domain);

struct LinkNames {
    explicit LinkNames(std::u16string_view domain);

    std::u16string globalLock;        // "_QUORLINK_Global_Lock_%s_"
    std::u16string funcCallEvent;     // "_QUORLINK_FuncCall_Event_%s_"
    std::u16string replyEvent;        // "_QUORLINK_Reply_Event_%s_"
    std::u16string eventNotifyEvent;  // "_QUORLINK_EventNotify_Event_%s_"
    std::u16string eventNotifyLock;   // "_QUORLINK_EventNotify_Lock_%s_"
    std::u16string sharedInfo;        // "Global\_BrastelMessengerNewSI_%s_": one name, no local fallback
    std::u16string serviceLock;       // held by the running service for its whole life
    std::u16string serviceReadyEvent; // set by a starting service once the objects above stand
};
