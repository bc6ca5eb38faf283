/*
 * Keeps a program's entry in the registry list of the firewall's authorized applications.
 * Registration opens the list, looks for an enabled entry and writes one when there is none. Open
 * creates the key if it is missing and sets the flag that reading and writing test first; both
 * then open the key again for themselves, so no handle is held between calls.
 */
#include "service/core/firewall.h"

#include "platform/registry.h"

namespace {

constexpr std::u16string_view kEnabled = u":*:Enabled:";

}  // namespace

bool CFirewallAuthorizer::Open() {
    open_ = plat::RegKey::Create(plat::RegHive::LocalMachine, kAuthorizedApplicationsKey).has_value();
    return open_;
}

uint32_t CFirewallAuthorizer::IsAuthorized(std::u16string_view path) const {
    if (!open_ || path.empty() || path.size() > kMaxPathUnits) return 0;
    const auto key = plat::RegKey::Open(plat::RegHive::LocalMachine, kAuthorizedApplicationsKey);
    std::u16string entry;
    if (!key || key->ReadString(path, entry) != plat::RegResult::Ok) return 0;
    // The entry begins with its own path; the flag follows it.
    const std::u16string_view text(entry);
    // Compared exactly, case included. For the path "/a" the text "/a:*:Disabled:x" passes here
    // and fails on the flag below.
    if (text.substr(0, path.size()) != path) return 0;
    return text.substr(path.size()).starts_with(kEnabled) ? 1 : 0;
}

uint32_t CFirewallAuthorizer::Authorize(std::u16string_view name, std::u16string_view path) {
    // An enabled entry counts as success whatever its name and is left as it is; a disabled one is
    // overwritten whole.
    if (IsAuthorized(path)) return 1;
    if (!open_ || path.empty() || path.size() > kMaxPathUnits || name.size() > kMaxNameUnits) return 0;
    const auto key = plat::RegKey::Open(plat::RegHive::LocalMachine, kAuthorizedApplicationsKey);
    if (!key) return 0;
    std::u16string entry(path);
    entry += kEnabled;
    entry += name;
    return key->WriteString(path, entry) == plat::RegResult::Ok ? 1 : 0;
}

void RegisterFirewallException(std::u16string_view programPath) {
    CFirewallAuthorizer authorizer;
    if (!authorizer.Open()) return;
    if (!authorizer.IsAuthorized(programPath)) authorizer.Authorize(kServiceFirewallName, programPath);
    authorizer.Close();
}
