/*
 * Runs one POST on a worker thread and records its outcome once, under a mutex that the waiting
 * side shares. Start hands the request to the worker, whose lambda turns the response into a
 * result and passes it to Finish, which sets the done flag and wakes the waiters. Expire only
 * marks the exchange and asks the worker to stop; the result still comes through Finish.
 */
#include "launcher/version_fetch.h"

#include <chrono>

#include "launcher/version_reply.h"
#include "platform/http.h"

namespace {

// A stopped transfer notices within about 100 ms; this is the bound beyond which it is abandoned.
constexpr int kStopGraceMs = 2000;

}  // namespace

VersionFetch::~VersionFetch() {
    worker_.RequestStop();
    worker_.Join(kStopGraceMs);
}

bool VersionFetch::Start(const std::string& url, const std::string& body, uint32_t timeoutMs) {
    plat::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.timeoutMs = timeoutMs;
    request.sendStoredCookies = false;
    request.followRedirects = false;  // the reply is the service's own, whatever it is
    // The request is captured by value because Start returns before the transfer ends; mutable
    // lets the thread put its own stop token into that copy.
    const bool started = worker_.Start([this, request](const plat::StopToken& stop) mutable {
        request.stop = &stop;
        const plat::HttpResponse response = plat::HttpFetch(request, kMaxVersionReplyBytes);
        VersionFetchResult result;
        result.transferred = response.completed;
        result.tooLarge = response.error.code == plat::kHttpErrTooLarge;
        result.body = response.body;
        result.errorText = response.error.text;
        Finish(std::move(result));
    });
    // With no thread, nothing else would call Finish, and waiters would sit out their whole time.
    if (!started) Finish({false, false, {}, plat::HttpErrorText(plat::kHttpErrInternal)});
    return started;
}

void VersionFetch::Finish(VersionFetchResult result) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    // A stopped transfer would report the stop as its error, so the text is replaced; one that
    // completed despite the expiry keeps its success.
    if (expired_ && !result.transferred) result.errorText = plat::HttpErrorText(plat::kHttpErrTimeout);
    result_ = std::move(result);
    done_ = true;
    doneChanged_.notify_all();
}

void VersionFetch::Expire() {
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        expired_ = true;
    }
    // Requested after the lock is released, so the worker can enter Finish meanwhile.
    worker_.RequestStop();
}

bool VersionFetch::Done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

bool VersionFetch::WaitDone(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return doneChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

bool VersionFetch::WaitWithDeadline(int timeoutMs) {
    if (WaitDone(timeoutMs)) return true;
    Expire();
    // With a 3000 ms limit the caller is held for about 5000 ms at worst: 3000 plus the 2000 of
    // grace.
    return WaitDone(kStopGraceMs);
}

VersionFetchResult VersionFetch::Result() const {
    std::lock_guard lock(mutex_);
    if (!done_) return {false, false, {}, plat::HttpErrorText(plat::kHttpErrTimeout)};
    return result_;
}
