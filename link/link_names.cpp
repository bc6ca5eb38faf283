#include "link/link_names.h"

namespace {

DomainCheck CheckLength(std::u16string_view domain, std::size_t minUnits) {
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
