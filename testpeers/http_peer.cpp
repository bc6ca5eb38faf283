/*
 * Serves scripted replies from an httplib server on a loopback port and logs what was asked. A
 * request arrives on a library thread, is logged and matched to its reply in State::Handle under
 * one mutex, and is answered outside the lock, since delays, trickles and stalls can take long.
 * The test's thread shares that State: it scripts replies, waits on the condition variable for
 * requests or stalls to appear, and releases the stalls. A script must be in place before the
 * request it answers. Stop first wakes whatever waits, then ends the server and joins its thread.
 */
#include "testpeers/http_peer.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace qpeer {

namespace {

// A held reply never outlives this, so a forgotten release cannot hang a test run.
constexpr std::chrono::seconds kMaxHold{60};

// The sizes are compared first because strncasecmp looks at a.size() characters only: without that
// check "Range" would match "Range-Unit".
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string PatternBody(std::size_t size) {
    std::string body(size, '\0');
    // The factor 131 alone would repeat every 256 bytes; i / 251 shifts the values as the body
    // goes on. Byte 0 is 0, while byte 256 is 33536 + 1, which masks to 1.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return body;
}

bool HttpLoggedRequest::HasHeader(const std::string& name) const { return HeaderCount(name) != 0; }

// An absent header and one sent with an empty value both give ""; HasHeader tells them apart.
std::string HttpLoggedRequest::Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (SameName(k, name)) return v;
    return {};
}

std::size_t HttpLoggedRequest::HeaderCount(const std::string& name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [&](const auto& h) { return SameName(h.first, name); }));
}

struct HttpPeer::State {
    // Must stay declared before `server`: members are initialised in declaration order, and the
    // reference is bound to *owned.
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    bool tls;
    explicit State(std::unique_ptr<httplib::Server> s, bool secure) : owned(std::move(s)), server(*owned), tls(secure) {}
    std::thread thread;
    int port = 0;

    // Guards the members declared below it. `port` needs no lock, as it is set before the server
    // thread starts.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, HttpReply> scripts;
    HttpReply fallback{404, {}, "not found", "text/plain", false, std::chrono::milliseconds{0}, -1};
    std::vector<HttpLoggedRequest> log;
    std::size_t stalled = 0;
    // Counts the calls of ReleaseStalls. A held reply waits for the number to move on from the one
    // it saw, so a release frees everything held at that moment and nothing that stalls later,
    // with no flag to reset.
    uint64_t releaseGeneration = 0;
    bool stopping = false;

    // Returns false when the peer is stopping.
    bool Hold() {
        // Blocks the library thread that is sending the reply. The notify wakes WaitForStalled,
        // which sees the raised count. Running into kMaxHold also returns true, so the rest of the
        // body is then sent as after a release.
        std::unique_lock lock(mutex);
        uint64_t generation = releaseGeneration;
        ++stalled;
        changed.notify_all();
        changed.wait_for(lock, kMaxHold, [&] { return stopping || releaseGeneration != generation; });
        --stalled;
        return !stopping;
    }

    bool IsRunning() {
        std::lock_guard lock(mutex);
        return !stopping;
    }

    void Delay(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        // New requests and stalls notify `changed` too, but the predicate looks at `stopping`
        // alone, so they do not shorten the delay.
        changed.wait_for(lock, delay, [&] { return stopping; });
    }

    void Handle(const httplib::Request& req, httplib::Response& res, std::string requestBody, std::vector<HttpFormPart> parts) {
        HttpReply reply;
        {
            std::lock_guard lock(mutex);
            HttpLoggedRequest entry;
            entry.method = req.method;
            entry.target = req.target;
            entry.path = req.path;
            entry.version = req.version;
            // The library keeps headers in a multimap, so a header sent twice becomes two entries
            // here, which is what HeaderCount counts.
            for (const auto& [k, v] : req.headers) entry.headers.emplace_back(k, v);
            entry.body = std::move(requestBody);
            entry.parts = std::move(parts);
            log.push_back(std::move(entry));
            auto it = scripts.find(req.path);
            // Copied while the lock is held: scripting the path again affects later requests, not
            // a reply already under way. The request is logged before any delay, so
            // WaitForRequests can return while the client is still waiting for its answer.
            reply = it != scripts.end() ? it->second : fallback;
            changed.notify_all();
        }
        if (reply.delay.count() > 0) Delay(reply.delay);

        // A 200 to a range request is left to the library, which makes it 206 with the slice.
        if (!(reply.status == 200 && !req.ranges.empty() && !reply.chunked)) res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);

        // The providers below run after Handle has returned, so each lambda shares ownership of
        // the body; a reference to `reply` would dangle.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        long long stallAt = reply.stallAfterBytes;
        // Trickle is tested first, so a reply that sets it ignores both `chunked` and
        // `stallAfterBytes`.
        if (reply.trickle.count() > 0) {
            const auto pause = reply.trickle;
            res.set_content_provider(body->size(), reply.contentType,
                                     [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Each call writes one byte and the library asks again at
                                         // the next offset, so 5 bytes with a pause of 100 ms take
                                         // at least 500 ms. Once the peer stops, the false return
                                         // breaks the reply off.
                                         Delay(pause);
                                         return IsRunning() && offset < body->size() && sink.write(body->data() + offset, 1);
                                     });
        } else if (reply.chunked) {
            res.set_chunked_content_provider(reply.contentType, [this, body, stallAt](size_t offset, httplib::DataSink& sink) {
                // The length is what remains after `offset`; the std::min keeps the unsigned
                // subtraction from wrapping.
                return Provide(*body, offset, body->size() - std::min(offset, body->size()), stallAt, sink, true);
            });
        } else if (stallAt >= 0) {
            res.set_content_provider(body->size(), reply.contentType,
                                     [this, body, stallAt](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return Provide(*body, offset, length, stallAt, sink, false);
                                     });
        } else {
            res.set_content(*body, reply.contentType);
        }
    }

    // Writes body bytes from `offset` on, holding at `stallAt` if that position lies in the
    // stretch. Returning false makes the library give up the connection.
    bool Provide(const std::string& body, size_t offset, size_t length, long long stallAt, httplib::DataSink& sink,
                 bool chunked) {
        size_t end = std::min(body.size(), offset + length);
        // `stallAt` counts from the start of the whole body, not of a requested slice. With 100
        // bytes and stallAt 40, bytes 0 to 39 go out, the reply is held, then 40 to 99 follow; a
        // range starting at 50 is past the point and does not stall. Nor does a stallAt equal to
        // the body's size.
        if (stallAt >= 0 && offset <= static_cast<size_t>(stallAt) && static_cast<size_t>(stallAt) < end) {
            size_t head = static_cast<size_t>(stallAt) - offset;
            if (head > 0 && !sink.write(body.data() + offset, head)) return false;
            if (!Hold()) return false;
            offset += head;
        }
        if (offset < end && !sink.write(body.data() + offset, end - offset)) return false;
        // A chunked reply has no declared length, so the end must be signalled; a sized one ends
        // when its count is reached.
        if (chunked) sink.done();
        return true;
    }
};

HttpPeer::HttpPeer() : HttpPeer(std::string(), std::string()) {}

HttpPeer::HttpPeer(const std::string& certificatePath, const std::string& keyPath) {
    // The certificate path alone decides between HTTPS and plain HTTP.
    const bool tls = !certificatePath.empty();
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(certificatePath.c_str(), keyPath.c_str());
        if (!secure->is_valid()) throw std::runtime_error("http peer: certificate or key not usable");
        server = std::move(secure);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    state_ = std::make_shared<State>(std::move(server), tls);
    // The handlers hold a plain pointer: a shared_ptr would make State own itself through its
    // server and never be freed.
    State* s = state_.get();
    auto handler = [s](const httplib::Request& req, httplib::Response& res) { s->Handle(req, res, req.body, {}); };
    // Bodies are taken raw, so a multipart form is logged as sent rather than parsed.
    auto withBody = [s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        std::vector<HttpFormPart> parts;
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& part) {
                    parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, size_t length) {
                    // The library announces a part before it hands over that part's content,
                    // possibly in several pieces, so the last entry is the one being filled.
                    if (!parts.empty()) parts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
        }
        s->Handle(req, res, std::move(body), std::move(parts));
    };
    const std::string any = R"(/.*)";
    s->server.Get(any, handler);
    s->server.Delete(any, handler);
    s->server.Options(any, handler);
    s->server.Post(any, withBody);
    s->server.Put(any, withBody);
    s->server.Patch(any, withBody);
    // Binding before the thread starts makes the port known when the constructor returns. A
    // failure throws while there is still no thread, which matters because the destructor does not
    // run for a constructor that throws.
    s->port = s->server.bind_to_any_port("127.0.0.1");
    if (s->port <= 0) throw std::runtime_error("http peer: cannot bind 127.0.0.1");
    s->thread = std::thread([s] { s->server.listen_after_bind(); });
    // Stop must not run before the loop is up, or it would find nothing to stop.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!s->server.is_running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

HttpPeer::~HttpPeer() { Stop(); }

uint16_t HttpPeer::Port() const { return static_cast<uint16_t>(state_->port); }
std::string HttpPeer::HostPort() const { return "127.0.0.1:" + std::to_string(state_->port); }
std::string HttpPeer::Url(const std::string& path) const {
    return (state_->tls ? "https://" : "http://") + HostPort() + path;
}

void HttpPeer::Script(const std::string& path, HttpReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[path] = std::move(reply);
}

void HttpPeer::ScriptDefault(HttpReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(reply);
}

std::vector<HttpLoggedRequest> HttpPeer::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// `count` is measured against the whole log since the peer was created, as the log is never
// cleared. The result is false if the timeout passes first.
bool HttpPeer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->log.size() >= count; });
}

// Right after ReleaseStalls this can still be above zero: each held reply lowers the count only
// when its own thread wakes.
std::size_t HttpPeer::StalledCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->stalled;
}

bool HttpPeer::WaitForStalled(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->stalled >= count; });
}

void HttpPeer::ReleaseStalls() {
    std::lock_guard lock(state_->mutex);
    ++state_->releaseGeneration;
    state_->changed.notify_all();
}

void HttpPeer::Stop() {
    {
        // The flag is set and announced before the join, or a held reply could keep the join
        // waiting for up to kMaxHold. The lock is dropped first because the woken threads need it
        // to finish. Later calls, the destructor's included, return here.
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
        state_->changed.notify_all();
    }
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace qpeer
