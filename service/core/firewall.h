// The service's entry among the firewall's authorized applications. There is no firewall interface
// here: the entries are kept where the original firewall keeps its lists, in the registry
// (HKEY_LOCAL_MACHINE, the standard profile's list), one value per program:
//   value name: the program's path    value text: "<path>:*:Enabled:<name>" (or ":*:Disabled:")
// which is also the form the launcher writes for its own programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char16_t kAuthorizedApplicationsKey[] =
    u"SYSTEM\\ControlSet001\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile\\"
    u"AuthorizedApplications\\List";
inline constexpr char16_t kServiceFirewallName[] = u"Brastel Messenger Core";

class CFirewallAuthorizer {
public:
    static constexpr std::size_t kMaxPathUnits = 259;
    static constexpr std::size_t kMaxNameUnits = 63;

    // False when the list cannot be reached; nothing else works then.
    bool Open();
    // 1 when the path is an authorized application that is enabled.
    uint32_t IsAuthorized(std::u16string_view path) const;
    // 1 when the path is (now) an enabled authorized application under `name`.
    uint32_t Authorize(std::u16string_view name, std::u16string_view path);
    void Close() { open_ = false; }

private:
    bool open_ = false;
};

// Registers `programPath` as "Brastel Messenger Core" unless it is authorized and enabled already.
// Every failure is silent.
void RegisterFirewallException(std::u16string_view programPath);
