// Quorhost: the service program, one per domain. `Quorhost -domain:<domain>`.
#include "link/link_names.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/working_folder.h"
#include "service/core/crash_dump_setup.h"
#include "service/core/domain_option.h"
#include "service/core/firewall.h"
#include "service/core/service_network.h"
#include "service/core/zt_client.h"

namespace {

// Exit codes, for whoever watches the program (the library that starts it does not).
int ExitCode(CZTClient::EndReason reason) {
    switch (reason) {
        case CZTClient::EndReason::BadDomain: return 2;
        case CZTClient::EndReason::OtherInstance: return 3;
        case CZTClient::EndReason::ObjectsFailed: return 4;
        default: return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string program = plat::ExecutablePath();
        RegisterFirewallException(plat::Utf8ToUtf16(program));
        const std::u16string domain = ParseDomainOption(JoinArguments(argc, argv));
        plat::SetWorkingFolder(plat::ParentFolder(program));
        if (const DomainCheck check = CheckServiceDomain(domain); check != DomainCheck::Ok) {
            plat::ShowFatalMessage(u"Quorhost", plat::Utf8ToUtf16(DomainCheckText(check)));
            return ExitCode(CZTClient::EndReason::BadDomain);
        }
        InstallServiceCrashDumps();
        CZTClient& service = *CZTClient::GetInstance();
        service.SetNetwork(MakeServiceNetwork(service));
        if (!service.Init(domain)) return 1;
        while (!service.WaitStopped(1000)) {
        }
        // Its connections go while the connection manager, a static made after the service, exists.
        service.SetNetwork(nullptr);
        return ExitCode(service.endReason());
    } catch (...) {
        return 1;
    }
}
