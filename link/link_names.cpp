/*
 * Checks domain texts, turns a domain into the names of its shared objects, and converts between a
 * user number and a domain. Everything here is a pure function of its arguments, so two processes
 * given the same domain arrive at the same names. Building the names checks nothing, so a caller
 * validates the domain first.
 */
#include "link/link_names.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace {

DomainCheck CheckLength(std::u16string_view domain, std::size_t minUnits) {
    // Tested before the minimum, so an empty domain is reported as Empty and not as TooShort.
    if (domain.empty()) return DomainCheck::Empty;
    if (domain.size() < minUnits) return DomainCheck::TooShort;
    if (domain.size() > kMaxDomainUnits) return DomainCheck::TooLong;
    return DomainCheck::Ok;
}

std::u16string Named(std::u16string_view prefix, std::u16string_view domain) {
    std::u16string name(prefix);
    name += domain;
    name += u'_';
    return name;
}

}  // namespace

DomainCheck CheckCallerDomain(std::u16string_view domain) {
    // Length faults win over a blank: "a b" is TooShort, not HasBlank.
    const DomainCheck length = CheckLength(domain, kMinCallerDomainUnits);
    if (length != DomainCheck::Ok) return length;
    return domain.find(u' ') == std::u16string_view::npos ? DomainCheck::Ok : DomainCheck::HasBlank;
}

DomainCheck CheckServiceDomain(std::u16string_view domain) { return CheckLength(domain, 1); }

const char* DomainCheckText(DomainCheck check) {
    switch (check) {
        case DomainCheck::Ok: return "valid";
        case DomainCheck::Empty: return "the domain is empty";
        case DomainCheck::TooShort: return "the domain is shorter than 8 characters";
        case DomainCheck::TooLong: return "the domain is longer than 1023 characters";
        case DomainCheck::HasBlank: return "the domain contains a blank";
    }
    return "invalid";
}

LinkNames::LinkNames(std::u16string_view domain)
    : globalLock(Named(u"_QUORLINK_Global_Lock_", domain)),
      funcCallEvent(Named(u"_QUORLINK_FuncCall_Event_", domain)),
      replyEvent(Named(u"_QUORLINK_Reply_Event_", domain)),
      eventNotifyEvent(Named(u"_QUORLINK_EventNotify_Event_", domain)),
      eventNotifyLock(Named(u"_QUORLINK_EventNotify_Lock_", domain)),
      sharedInfo(Named(u"Global\\_BrastelMessengerNewSI_", domain)),
      serviceLock(Named(u"_QUORLINK_Service_Lock_", domain)),
      serviceReadyEvent(Named(u"_QUORLINK_Service_Ready_", domain)) {}

std::u16string UserServiceDomain(uint32_t user, int32_t region) {
    // The longest result is 8 hex digits, '_' and "-2147483648", 20 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%08x_%d", unsigned(user), int(region));
    return plat::Widen(text);
}

std::optional<uint32_t> UserOfServiceDomain(std::u16string_view domain) {
    constexpr std::size_t kUserDigits = 8;
    // At least one unit must follow the '_', which keeps region.front() below valid.
    if (domain.size() <= kUserDigits + 1 || domain[kUserDigits] != u'_') return std::nullopt;
    uint32_t user = 0;
    for (char16_t c : domain.substr(0, kUserDigits)) {
        // Upper-case hex is refused, as UserServiceDomain writes only lower case.
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // Eight digits of four bits fill the 32 bits exactly; "0000002a_-1" gives 42.
        user = user << 4 | uint32_t(digit);
    }
    std::u16string_view region = domain.substr(kUserDigits + 1);
    // One minus sign is allowed for a negative region; a lone "-" leaves nothing and is refused
    // below.
    if (region.front() == u'-') region.remove_prefix(1);
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (region.empty() || !std::all_of(region.begin(), region.end(), isDigit)) return std::nullopt;
    return user;
}
