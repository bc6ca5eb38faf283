// The library's wait for a service it has just started: made before the start, it holds the
// domain's ready event, which the service sets once its objects stand (link/service_link.cpp), so
// the wait ends at that signal rather than at the next of a series of looks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/named.h"
#include "platform/process.h"

class ServiceStartWatch {
public:
    // Before the program starts: the service sets only a ready event that exists when it looks.
    explicit ServiceStartWatch(std::u16string_view domain);

    // True once the service runs (ClientLink::ServiceRuns), within `budgetMs`. A signal that finds
    // no running service (one set by a service that ended since) is followed by looks `lookMs`
    // apart, as is a service that never sets the event. The wait ends early when `started`, the
    // process started for it, has ended without the service running.
    bool WaitUntilRuns(int budgetMs, int lookMs, plat::Process* started = nullptr);

private:
    std::u16string domain_;
    std::unique_ptr<plat::NamedEvent> ready_;
};
