// A scriptable HTTP/1.1 server on 127.0.0.1 for tests and the demo: each path answers with a scripted
// status, headers and body (optionally delayed, trickled, or stalled part-way through the body), and every
// request received is logged with its method, target, headers and body.
//
// Range requests on a sized body are answered by the server library itself: 206 with Content-Range
// and the requested slice. A chunked reply carries no length and ignores ranges.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qpeer {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 200;
    HttpHeaderList headers;
    std::string body;
    std::string contentType = "text/plain";
    bool chunked = false;
    // Waits this long before answering (cut short when the peer stops).
    std::chrono::milliseconds delay{0};
    // Sends this many body bytes, then holds the connection until ReleaseStalls or Stop.
    long long stallAfterBytes = -1;
    // Sends the body one byte at a time, pausing this long before each (a peer that is never silent
    // for long and never done).
    std::chrono::milliseconds trickle{0};
};

// One part of a multipart/form-data body, as the server library splits it.
struct HttpFormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct HttpLoggedRequest {
    std::string method;
    std::string target;   // path and query as sent
    std::string path;     // without the query
    std::string version;  // "HTTP/1.1"
    HttpHeaderList headers;
    std::string body;                 // raw, except for multipart forms:
    std::vector<HttpFormPart> parts;  // those are logged split into their parts

    // Headers are matched case-insensitively, as HTTP names are.
    bool HasHeader(const std::string& name) const;
    std::string Header(const std::string& name) const;  // first value, "" when absent
    std::size_t HeaderCount(const std::string& name) const;
};

// `size` bytes whose values do not repeat with a short period, for byte-exact body checks.
std::string PatternBody(std::size_t size);

class HttpPeer {
public:
    // Binds 127.0.0.1 on a free port and starts serving; unscripted paths answer 404. With a
    // certificate and key (PEM files, see test_certificate.h) it speaks HTTPS only.
    HttpPeer();
    HttpPeer(const std::string& certificatePath, const std::string& keyPath);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    uint16_t Port() const;
    std::string HostPort() const;                 // "127.0.0.1:<port>"
    std::string Url(const std::string& path) const;  // "http(s)://127.0.0.1:<port>" + path

    // The reply for every request of `path` (without query), until scripted again.
    void Script(const std::string& path, HttpReply reply);
    void ScriptDefault(HttpReply reply);

    std::vector<HttpLoggedRequest> Requests() const;
    // Waits up to `timeout` until at least `count` requests were logged.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Number of replies currently held by a stall.
    std::size_t StalledCount() const;
    bool WaitForStalled(std::size_t count, std::chrono::milliseconds timeout) const;
    void ReleaseStalls();

    void Stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qpeer
