#include "link/service_start_watch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "link/client_link.h"
#include "link/link_names.h"

namespace {

// The longest wait on the ready event between two looks: a service that cannot set it (the
// object could not be made) is still seen within this.
constexpr int kReadyLookMs = 100;

}  // namespace

ServiceStartWatch::ServiceStartWatch(std::u16string_view domain)
    : domain_(domain), ready_(plat::NamedEvent::Create(LinkNames(domain).serviceReadyEvent, true, false).object) {}

bool ServiceStartWatch::WaitUntilRuns(int budgetMs, int lookMs, plat::Process* started) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
        if (ClientLink::ServiceRuns(domain_)) return true;
        if (started && started->WaitForExit(0)) return ClientLink::ServiceRuns(domain_);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        const bool signalled = ready_ && ready_->Wait(int(std::min<long long>(left, kReadyLookMs)));
        if (!ready_ || signalled) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, lookMs)));
    }
}
