// Quorhost: the service program, one per domain. `Quorhost -domain:<domain>`.
#include <cstdio>
#include <optional>
#include <string>

#include "config/log_report_manager.h"
#include "link/link_names.h"
#include "platform/heap.h"
#include "platform/http.h"
#include "platform/known_folders.h"
#include "platform/program_options.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/working_folder.h"
#include "service/core/domain_option.h"
#include "service/core/firewall.h"
#include "service/core/service_network.h"
#include "service/core/zt_client.h"

namespace {

constexpr char kProgram[] = "Quorhost";
constexpr char kHelp[] =
    "usage: Quorhost -domain:DOMAIN\n"
    "The messenger service of one domain (one logged-in user and region). libQuorlink.so starts it at\n"
    "the first login as \"<path>\" -domain:<domain> and every client of the domain attaches to it; it\n"
    "ends by itself when no client attaches within 30 s or when the last one has gone. Without an\n"
    "argument it serves the domain \"default\". In a region that keeps log reports (the default one\n"
    "does), what it logged goes at its end to the \"ExData\" folder of the region folder: for the default\n"
    "locale $QUOR_ROOT/ProgramData/Brastel/Common/ExData (without QUOR_ROOT under $XDG_DATA_HOME/quor,\n"
    "else ~/.local/share/quor).\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 when it stopped as it should, 1 when it could not start, 2 for a bad command line\n"
    "or domain, 3 when another Quorhost serves the domain already, 4 when the domain's shared objects\n"
    "cannot be made.\n";

// Exit codes, for whoever watches the program (the library that starts it does not).
int ExitCode(CZTClient::EndReason reason) {
    switch (reason) {
        case CZTClient::EndReason::BadDomain: return 2;
        case CZTClient::EndReason::OtherInstance: return 3;
        case CZTClient::EndReason::ObjectsFailed: return 4;
        default: return 0;
    }
}

// Why the service ended, when that is a failure worth a line.
std::string EndText(CZTClient::EndReason reason, const std::u16string& domain) {
    const std::string named = "the domain " + plat::Narrow(domain);
    switch (reason) {
        case CZTClient::EndReason::OtherInstance: return "another Quorhost serves " + named + " already; this one ends";
        case CZTClient::EndReason::ObjectsFailed: {
            // Most often there is no private folder to make them in: the folder that failed is named.
            std::string folderError;
            const bool noFolder = plat::RuntimeFolder(&folderError).empty() && !folderError.empty();
            return "cannot make the shared block and events of " + named + (noFolder ? ": " + folderError : "");
        }
        case CZTClient::EndReason::BadDomain: return named + " is not one a service can serve";
        default: return {};
    }
}

// The library's start passes "-domain:" (a domain holds no blank, so it is one argument); no
// argument at all is the service's own domain. Anything else is not a start of this program.
bool IsServiceCommandLine(int argc, char** argv) {
    if (argc == 1) return true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).find("-domain:") != std::string::npos) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    plat::KeepFreedHeapMemory();  // friend lists and packet bodies are built and freed round after round
    plat::UnloadHttpLibraryWhenIdle();  // one report configuration at the first attach, then hours idle
    try {
        if (!IsServiceCommandLine(argc, argv)) {
            if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
            return plat::ProgramFailure(kProgram, std::string("unknown argument ") + argv[1] + " (see --help)",
                                        plat::kExitUsage);
        }
        // The start reads the registry a dozen times: from one read of each hive.
        std::optional<plat::RegReadOnce> startReads(std::in_place);
        // The crash handler first: a crash anywhere after it, the registration's too, writes a dump.
        CZTClient& service = *CZTClient::GetInstance();
        service.EnableCrashDumps();
        const std::string program = plat::ExecutablePath();
        RegisterFirewallException(plat::Utf8ToUtf16(program));
        const std::u16string domain = ParseDomainOption(JoinArguments(argc, argv));
        plat::SetWorkingFolder(plat::ParentFolder(program));
        if (const DomainCheck check = CheckServiceDomain(domain); check != DomainCheck::Ok) {
            plat::ShowFatalMessage(u"Quorhost", plat::Utf8ToUtf16(DomainCheckText(check)));
            return ExitCode(CZTClient::EndReason::BadDomain);
        }
        service.SetNetwork(MakeServiceNetwork(service));
        if (!service.Init(domain)) {
            return plat::ProgramFailure(kProgram, "the service of the domain " + plat::Narrow(domain) + " did not start");
        }
        startReads.reset();
        while (!service.WaitStopped(1000)) {
        }
        // Its connections go while the connection manager, a static made after the service, exists.
        service.SetNetwork(nullptr);
        // What the service logged this run goes where a user can read it (nothing when it logged nothing).
        CLogReportManager::GetInstance()->DumpLog(CLogReportManager::kClientLogId);
        const CZTClient::EndReason reason = service.endReason();
        if (const std::string why = EndText(reason, domain); !why.empty()) plat::ProgramFailure(kProgram, why);
        return ExitCode(reason);
    } catch (...) {
        return plat::ProgramFailure(kProgram, "stopped by an unexpected failure");
    }
}
