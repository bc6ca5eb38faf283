/*
 * Runs HTTP requests and FTP downloads over libcurl's multi interface, and keeps a process-wide
 * cookie store and certificate path that requests draw on. Opening a transfer checks the request,
 * sets up curl and drives it until the reply headers are final, or for FTP until the first bytes
 * or the end. Reading serves bytes from a buffer and drives curl again when that is empty; curl
 * calls back into the transfer to store headers and body. The one-shot fetch is built from opening
 * and then reading to the end.
 */
#include "platform/http.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/curl_library.h"

namespace plat {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because strncasecmp is bounded by the length of `a` alone.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Where char is signed, bytes from 0x80 up would be negative and so below 0x20; the cast keeps
// them out of the control range.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

uint32_t MapCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_OK: return kHttpErrNone;
    case CURLE_OPERATION_TIMEDOUT: return kHttpErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST: return kHttpErrNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kHttpErrCannotConnect;
    case CURLE_URL_MALFORMAT: return kHttpErrInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return kHttpErrUnrecognizedScheme;
    case CURLE_PARTIAL_FILE: return kHttpErrConnectionAborted;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return kHttpErrConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return kHttpErrInvalidServerResponse;
    case CURLE_TOO_MANY_REDIRECTS: return kHttpErrRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION: return kHttpErrInvalidCa;
    case CURLE_SSL_CONNECT_ERROR: return kHttpErrSecureFailure;
    case CURLE_LOGIN_DENIED: return kHttpErrLoginFailure;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE: return kHttpErrExtendedError;
    // Failures to set up FTP's separate data connection are reported like a failed connect to the
    // server.
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST: return kHttpErrCannotConnect;
    default: return kHttpErrInternal;
    }
}

HttpError MakeError(uint32_t code) { return HttpError{code, HttpErrorText(code)}; }

}  // namespace

// A code without a sentence of its own gets the general one at the end, so the text is empty for
// kHttpErrNone alone.
std::string HttpErrorText(uint32_t code) {
    switch (code) {
    case kHttpErrNone: return "";
    case kHttpErrInvalidParameter: return "The parameter is incorrect.";
    case kHttpErrTooLarge: return "The reply is larger than the space given for it.";
    case kHttpErrTimeout: return "The operation timed out.";
    case kHttpErrInvalidUrl: return "The URL is invalid.";
    case kHttpErrUnrecognizedScheme: return "The URL does not use a recognized protocol.";
    case kHttpErrNameNotResolved: return "The server name or address could not be resolved.";
    case kHttpErrIncorrectHandleState: return "The requested operation cannot be carried out in the handle's state.";
    case kHttpErrCannotConnect: return "A connection with the server could not be established.";
    case kHttpErrConnectionAborted: return "The connection with the server was terminated abnormally.";
    case kHttpErrConnectionReset: return "The connection with the server was reset.";
    case kHttpErrHeaderNotFound: return "The requested header could not be located.";
    case kHttpErrInvalidServerResponse: return "The server response could not be parsed.";
    case kHttpErrRedirectFailed: return "The redirection failed.";
    case kHttpErrOperationCancelled: return "The operation was cancelled.";
    case kHttpErrInvalidCa: return "The server's certificate is not trusted.";
    case kHttpErrLoginFailure: return "The login request was denied.";
    case kHttpErrExtendedError: return "The server refused the request.";
    case kHttpErrSecureFailure: return "A secure connection with the server could not be established.";
    default: return "An internal error occurred.";
    }
}

// A CR or LF in a value would end the header line and let the rest pass as another header, and a
// null character would cut the C string handed to curl. Other control characters, such as a tab,
// are let through in values. Names are held tighter, since a colon in one would shift where the
// value starts.
bool IsSafeHeader(const HttpHeader& header) {
    if (header.name.empty()) return false;
    for (char c : header.name)
        if (IsControl(c) || c == ':' || c == ' ') return false;
    for (char c : header.value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Lines are gathered in a vector of their own and appended at the end, so a bad line leaves `out`
// as it was. Lines may end in CRLF or a bare LF, blank ones are skipped, and the last may lack its
// line end: "A: 1\r\nB:2" gives A with "1" and B with "2".
bool ParseHeaderBlock(std::string_view block, std::vector<HttpHeader>& out) {
    std::vector<HttpHeader> parsed;
    while (!block.empty()) {
        std::size_t eol = block.find('\n');
        std::string_view line = block.substr(0, eol);
        // For a last line without a line end, eol is npos, and npos + 1 would wrap to 0 and hand
        // back the same block without end.
        block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        HttpHeader h{std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))};
        if (!IsSafeHeader(h)) return false;
        parsed.push_back(std::move(h));
    }
    out.insert(out.end(), parsed.begin(), parsed.end());
    return true;
}

// ---- URLs and cookies ----

bool ParseUrl(std::string_view url, UrlParts& out, bool allowFtp) {
    // The hold spans the uses of curl below, and without the library no URL parses. `out` is
    // written only after the last check, so a refused URL leaves it untouched.
    const CurlHold curl;
    if (!curl.library()) return false;
    for (char c : url)
        if (IsControl(c) || c == ' ') return false;
    CURLU* u = Curl()->url();
    if (!u) return false;
    std::string text(url);
    bool ok = Curl()->url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    UrlParts parts;
    // curl allocates each part it returns, so the text is copied and then given back through
    // curl's own free. `value` starts as null because a missing part may leave it unset.
    auto take = [&](CURLUPart part, std::string& into, unsigned flags) {
        char* value = nullptr;
        CURLUcode rc = Curl()->url_get(u, part, &value, flags);
        if (rc == CURLUE_OK && value) into = value;
        Curl()->free(value);
        return rc;
    };
    std::string port, query;
    // The chain stops at the first missing part. CURLU_DEFAULT_PORT fills in the scheme's port
    // when the URL names none, so an https URL without a port gives 443.
    ok = ok && take(CURLUPART_SCHEME, parts.scheme, 0) == CURLUE_OK &&
         take(CURLUPART_HOST, parts.host, 0) == CURLUE_OK && take(CURLUPART_PORT, port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
         take(CURLUPART_PATH, parts.path, 0) == CURLUE_OK;
    // A URL without a query is valid, so the result code is dropped and `query` stays empty.
    if (ok) take(CURLUPART_QUERY, query, 0);
    Curl()->url_cleanup(u);
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool known = parts.scheme == "http" || parts.scheme == "https" || (allowFtp && parts.scheme == "ftp");
    if (!ok || !known || parts.host.empty()) return false;
    unsigned long portNumber = std::strtoul(port.c_str(), nullptr, 10);
    if (portNumber == 0 || portNumber > 65535) return false;
    parts.port = static_cast<uint16_t>(portNumber);
    if (parts.path.empty()) parts.path.push_back('/');
    // The query goes back onto the path: "/a" with query "x=1" becomes "/a?x=1". PathOnly takes it
    // off again for the cookie functions.
    if (!query.empty()) parts.path.append("?").append(query);
    out = std::move(parts);
    return true;
}

namespace {

struct StoredCookie {
    std::string scheme;  // the origin it was set for: scheme, host and port
    std::string host;
    uint16_t port = 0;
    std::string folder;  // ends with "/"
    std::string name;
    std::string value;
    bool secure = false;

    // Value and secure are left out, so setting a cookie again for the same origin, folder and
    // name replaces it, even with another secure flag. Hosts are compared without regard to case,
    // cookie names with it.
    bool SameSlot(const StoredCookie& o) const {
        return scheme == o.scheme && EqualNoCase(host, o.host) && port == o.port && folder == o.folder && name == o.name;
    }
};

struct CookieStore {
    std::mutex mutex;
    std::vector<StoredCookie> cookies;
};

CookieStore& Cookies() {
    static CookieStore store;
    return store;
}

// Without a '?' find gives npos, and substr then returns the whole text.
std::string PathOnly(const std::string& pathAndQuery) { return pathAndQuery.substr(0, pathAndQuery.find('?')); }

std::string FolderOf(const std::string& pathAndQuery) {
    // The query is cut first because a slash in it would be taken for the path's last one:
    // "/a/b?x=/y" gives "/a/".
    std::string path = PathOnly(pathAndQuery);
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

// False when the URL does not parse, an ftp one included, or when a character would break the
// "name=value; name=value" text that UrlCookieHeader builds. An '=' is barred from names but
// allowed in values.
bool SetUrlCookie(std::string_view url, std::string_view name, std::string_view value, bool secure) {
    UrlParts parts;
    if (!ParseUrl(url, parts) || name.empty()) return false;
    for (char c : name)
        if (IsControl(c) || c == '=' || c == ';' || c == ' ') return false;
    for (char c : value)
        if (IsControl(c) || c == ';') return false;
    StoredCookie cookie{parts.scheme, parts.host, parts.port, FolderOf(parts.path), std::string(name),
                        std::string(value), secure};
    CookieStore& store = Cookies();
    std::lock_guard lock(store.mutex);
    for (auto& c : store.cookies) {
        if (c.SameSlot(cookie)) {
            // Replaced in place, so the cookie keeps its position in the header.
            c.value = std::move(cookie.value);
            c.secure = secure;
            return true;
        }
    }
    store.cookies.push_back(std::move(cookie));
    return true;
}

std::string UrlCookieHeader(std::string_view url) {
    UrlParts parts;
    if (!ParseUrl(url, parts)) return {};
    std::string path = PathOnly(parts.path);
    std::string header;
    CookieStore& store = Cookies();
    std::lock_guard lock(store.mutex);
    for (const auto& c : store.cookies) {
        // A cookie of https never travels over plain http, nor to another port of the host.
        if (c.scheme != parts.scheme || !EqualNoCase(c.host, parts.host) || c.port != parts.port) continue;
        // The folder ends with a slash, so a prefix match cannot stray into a sibling: "/a/"
        // matches "/a/b" but not "/ab".
        if ((c.secure && parts.scheme != "https") || path.compare(0, c.folder.size(), c.folder) != 0) continue;
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

namespace {

struct TrustSetting {
    std::mutex mutex;
    std::string pemPath;
};

TrustSetting& Trust() {
    static TrustSetting trust;
    return trust;
}

}  // namespace

// Takes effect for transfers opened afterwards, as each copies the path when it is opened. With an
// empty path Open leaves curl's default certificates in place.
void SetHttpTrustedCertificates(std::string pemPath) {
    std::lock_guard lock(Trust().mutex);
    Trust().pemPath = std::move(pemPath);
}

void ClearUrlCookies() {
    CookieStore& store = Cookies();
    std::lock_guard lock(store.mutex);
    store.cookies.clear();
}

// ---- transfers ----

struct HttpTransfer::Impl {
    CurlHold curl;  // first, so it is let go of last
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    // curl keeps a pointer to these bytes and no copy, so they must live as long as the transfer.
    std::string postBody;
    std::string trustedCertificates;
    std::string userName, password;
    bool ftp = false;  // an FTP server's replies are no headers
    // Set when a first 401 has been left to curl to answer. A second 401 then counts as final, so
    // wrong credentials reach the caller as a reply.
    bool challenged = false;
    bool followRedirects = true;
    SteadyClock::duration timeout{};
    SteadyClock::time_point deadline;  // of the whole transfer
    // Borrowed: the caller's token must outlive the transfer. Null means that there is nothing to
    // cancel it with.
    const StopToken* stop = nullptr;

    std::vector<HttpHeader> replyHeaders;  // of the reply being received
    // True once the answer is settled: the headers of the last reply have ended, or body bytes
    // have come.
    bool headersFinal = false;
    std::string buffer;  // body bytes not yet read, from readPos on
    std::size_t readPos = 0;
    // Set when OnBody turned bytes away for want of room; Read must resume curl before it drives
    // on.
    bool paused = false;
    // curl has no more to give, but bytes already in the buffer can still be read.
    bool finished = false;
    HttpError error;
    SteadyClock::time_point lastProgress;

    // Also runs after a partial set-up, hence the null checks. The easy handle leaves the multi
    // before either is cleaned up, and the header list is freed after the easy handle that refers
    // to it.
    ~Impl() {
        if (!curl.library()) return;
        if (multi && easy) Curl()->multi_remove_handle(multi, easy);
        if (easy) Curl()->easy_cleanup(easy);
        if (multi) Curl()->multi_cleanup(multi);
        Curl()->slist_free_all(headerList);
    }

    std::size_t Buffered() const { return buffer.size() - readPos; }

    // curl calls this for each header line, line end included. A status line starts a new reply,
    // so the headers of an earlier redirect or challenge are dropped; the blank line ends the
    // reply and decides whether it is the one to hand out. Returning anything but the full size
    // would make curl abort the transfer.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        std::string_view line(data, size * count);
        self->lastProgress = SteadyClock::now();
        if (self->ftp) {
        } else if (line.starts_with("HTTP/")) {
            self->replyHeaders.clear();
        } else if (line == "\r\n" || line == "\n") {
            self->headersFinal = self->IsFinalReply();
        } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
            self->replyHeaders.push_back({std::string(line.substr(0, colon)), std::string(Trim(value))});
        }
        return size * count;
    }

    // Judges the reply whose headers have just ended. False means that curl is expected to go on
    // to another by itself: after an interim 1xx, a first 401 that it can answer, or a redirect
    // that it follows.
    bool IsFinalReply() {
        long status = 0;
        Curl()->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return false;
        // A first challenge is answered with the credentials in a request of its own.
        if (status == 401 && !userName.empty() && !challenged) {
            // The return below assigns true and negates it, which marks the challenge as used and
            // answers false in one step.
            for (const auto& h : replyHeaders)
                if (EqualNoCase(h.name, "WWW-Authenticate")) return !(challenged = true);
        }
        if (followRedirects && status >= 300 && status < 400) {
            // A 3xx reply without a Location, as a 304 usually is, leaves nothing to follow and is
            // final.
            for (const auto& h : replyHeaders)
                if (EqualNoCase(h.name, "Location")) return false;
        }
        return true;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        std::size_t n = size * count;
        // Tested before appending, so the buffer may pass the limit by one piece: at one byte
        // under it, a whole piece is still taken.
        if (self->Buffered() >= kHttpBufferedBytes) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again once resumed
        }
        // The space is reclaimed only when all of it has been read, so unread bytes need not be
        // moved.
        if (self->readPos > 0 && self->readPos == self->buffer.size()) {
            self->buffer.clear();
            self->readPos = 0;
        }
        self->buffer.append(data, n);
        // This is how an FTP transfer becomes ready, since OnHeader ignores its lines.
        self->headersFinal = true;
        self->lastProgress = SteadyClock::now();
        return n;
    }

    // Runs the transfer until `ready` holds, the transfer ends, the peer stays silent for the
    // time-out, or the transfer's deadline passes (a peer that trickles a byte now and then is not
    // silent, but cannot hold the caller longer than that). The silence is measured from the start
    // of this call: time the caller spends between reads is not the peer's.
    template <typename Ready>
    void Drive(Ready ready) {
        lastProgress = SteadyClock::now();
        while (!finished && !ready()) {
            int running = 0;
            CURLMcode mc = Curl()->multi_perform(multi, &running);
            int queued = 0;
            // The transfer's own result arrives as a message. A good result sets `finished` with
            // no error, which Read later reports as the end.
            while (CURLMsg* msg = Curl()->multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    if (msg->data.result != CURLE_OK) error = MakeError(MapCurlCode(msg->data.result));
                }
            }
            // A fault of the multi handle need not bring a DONE message, so the transfer is ended
            // here.
            if (mc != CURLM_OK && !finished) {
                finished = true;
                error = MakeError(kHttpErrInternal);
            }
            // Tested again because multi_perform runs the callbacks that set headersFinal and fill
            // the buffer; without this a ready answer would first sit through the poll.
            if (finished || ready()) break;
            if (stop && stop->StopRequested()) {
                finished = true;
                error = MakeError(kHttpErrOperationCancelled);
                break;
            }
            const auto now = SteadyClock::now();
            // The nearer limit counts: with a time-out of 30 s, 10 s of silence and 5 s to the
            // deadline, `left` is 5 s and not 20 s.
            auto left = std::min(timeout - (now - lastProgress), deadline - now);
            if (left <= SteadyClock::duration::zero()) {
                finished = true;
                error = MakeError(kHttpErrTimeout);
                break;
            }
            // The cast cuts fractions off, so 0.4 ms would become a wait of 0 and the loop would
            // spin; the added 1 makes it 1 ms. The cap of 100 ms bounds how long a stop request
            // goes unnoticed in the poll.
            auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
            Curl()->multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(waitMs, 100)), nullptr);
        }
    }
};

HttpTransfer::HttpTransfer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
HttpTransfer::~HttpTransfer() = default;

// Returns null with `error` filled in on failure, and Impl's destructor then clears up whatever
// curl objects were made. On success the headers are in, and the first body bytes may be buffered
// already.
std::unique_ptr<HttpTransfer> HttpTransfer::Open(const HttpRequest& request, HttpError& error) {
    error = {};
    auto impl = std::make_unique<Impl>();  // its hold keeps the library from here on
    if (!impl->curl.library()) {
        error = MakeError(kHttpErrInternal);
        return nullptr;
    }
    UrlParts parts;
    const bool ftp = request.ftp;
    // Flag and scheme must agree both ways: an ftp URL without the flag fails to parse, and an
    // http URL with it fails the comparison.
    if (!ParseUrl(request.url, parts, ftp) || ftp != (parts.scheme == "ftp")) {
        error = MakeError(kHttpErrInvalidUrl);
        return nullptr;
    }
    bool post = request.method == "POST";
    if ((!post && request.method != "GET") || (ftp && post)) {
        error = MakeError(kHttpErrInvalidParameter);
        return nullptr;
    }
    std::vector<HttpHeader> headers = request.headers;
    for (const auto& h : headers) {
        if (!IsSafeHeader(h)) {
            error = MakeError(kHttpErrInvalidParameter);
            return nullptr;
        }
    }
    if (request.sendStoredCookies) {
        // Stored cookies join the caller's own Cookie header, so a second one is not sent: "a=1"
        // with a stored "b=2" gives "a=1; b=2".
        if (std::string stored = UrlCookieHeader(request.url); !stored.empty()) {
            auto it = std::find_if(headers.begin(), headers.end(), [](const HttpHeader& h) { return EqualNoCase(h.name, "Cookie"); });
            if (it == headers.end()) headers.push_back({"Cookie", stored});
            else it->value += (it->value.empty() ? "" : "; ") + stored;
        }
    }

    impl->easy = Curl()->easy_init();
    impl->multi = Curl()->multi_init();
    if (!impl->easy || !impl->multi) {
        error = MakeError(kHttpErrInternal);
        return nullptr;
    }
    for (const auto& h : headers) {
        // "Name;" is curl's way to send a header with an empty value.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        // On failure slist_append returns null and leaves the old list valid, so the pointer is
        // replaced only on success and Impl can still free the list.
        curl_slist* grown = Curl()->slist_append(impl->headerList, line.c_str());
        if (!grown) {
            error = MakeError(kHttpErrInternal);
            return nullptr;
        }
        impl->headerList = grown;
    }
    if (post) {
        // No "Expect: 100-continue" round trip before the body.
        if (curl_slist* grown = Curl()->slist_append(impl->headerList, "Expect:")) impl->headerList = grown;
    }

    uint32_t timeoutMs = request.timeoutMs ? request.timeoutMs : kHttpDefaultTimeoutMs;
    impl->timeout = std::chrono::milliseconds(timeoutMs);
    // Widened before multiplying, as the product may not fit 32 bits.
    const uint64_t deadlineMs = request.deadlineMs ? request.deadlineMs : uint64_t{timeoutMs} * kHttpDeadlineFactor;
    impl->deadline = SteadyClock::now() + std::chrono::milliseconds(deadlineMs);
    impl->followRedirects = request.followRedirects;
    impl->ftp = ftp;
    impl->stop = request.stop;
    CURL* e = impl->easy;
    Curl()->easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its time-outs, which would disturb a process with several
    // threads.
    Curl()->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    Curl()->easy_setopt(e, CURLOPT_PROTOCOLS_STR, ftp ? "ftp" : "http,https");
    // Holds for redirects from any start, so one cannot lead to a file or ftp URL.
    Curl()->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl()->easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    Curl()->easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(kHttpMaxRedirects));
    Curl()->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    // An empty proxy string makes curl ignore the proxy environment variables as well.
    if (!request.systemProxy) Curl()->easy_setopt(e, CURLOPT_PROXY, "");
    {
        // Copied under the lock, since another thread may set a new path at the same time.
        std::lock_guard lock(Trust().mutex);
        impl->trustedCertificates = Trust().pemPath;
    }
    if (!impl->trustedCertificates.empty()) Curl()->easy_setopt(e, CURLOPT_CAINFO, impl->trustedCertificates.c_str());
    if (!request.userAgent.empty()) Curl()->easy_setopt(e, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (!request.userName.empty() || !request.password.empty()) {
        impl->userName = request.userName;
        impl->password = request.password;
        Curl()->easy_setopt(e, CURLOPT_USERNAME, impl->userName.c_str());
        Curl()->easy_setopt(e, CURLOPT_PASSWORD, impl->password.c_str());
        // Only once the server asks, as the original client does; never to where a redirect leads.
        if (!ftp) Curl()->easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    }
    if (ftp) {
        // "-" asks for active mode on curl's default local address; null keeps passive mode.
        Curl()->easy_setopt(e, CURLOPT_FTPPORT, request.ftpActive ? "-" : nullptr);
        Curl()->easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
    }
    if (request.http10) Curl()->easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    Curl()->easy_setopt(e, CURLOPT_HTTPHEADER, impl->headerList);
    if (post) {
        impl->postBody = request.body;
        Curl()->easy_setopt(e, CURLOPT_POST, 1L);
        Curl()->easy_setopt(e, CURLOPT_POSTFIELDS, impl->postBody.data());
        // The size is given explicitly, so a body with null characters in it is sent whole.
        Curl()->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(impl->postBody.size()));
    }
    Curl()->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    // The callbacks get the Impl itself, whose address stays the same when its unique_ptr moves
    // into the HttpTransfer.
    Curl()->easy_setopt(e, CURLOPT_HEADERDATA, impl.get());
    Curl()->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    Curl()->easy_setopt(e, CURLOPT_WRITEDATA, impl.get());
    if (Curl()->multi_add_handle(impl->multi, e) != CURLM_OK) {
        error = MakeError(kHttpErrInternal);
        return nullptr;
    }

    Impl* raw = impl.get();
    impl->Drive([raw] { return raw->headersFinal; });
    // An FTP download has no headers: its first byte, or its end, is the answer.
    if (!impl->headersFinal && !(ftp && impl->finished && !impl->error.code)) {
        // A transfer that ended without an error but also without final headers fails as an
        // invalid reply, so a null return has an error code.
        error = impl->error.code ? impl->error : MakeError(kHttpErrInvalidServerResponse);
        return nullptr;
    }
    return std::unique_ptr<HttpTransfer>(new HttpTransfer(std::move(impl)));
}

// For FTP this is the server's last FTP reply code. 0 means that curl has received no code.
int HttpTransfer::Status() const {
    long status = 0;
    Curl()->easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

// When a reply repeats a header, the first one is returned.
std::optional<std::string> HttpTransfer::Header(std::string_view name) const {
    for (const auto& h : impl_->replyHeaders)
        if (EqualNoCase(h.name, name)) return h.value;
    return std::nullopt;
}

int64_t HttpTransfer::ContentLength() const {
    std::optional<std::string> value = Header("Content-Length");
    if (!value || value->empty()) return -1;
    int64_t n = 0;
    for (char c : *value) {
        // The bound leaves room for the largest digit, so n * 10 + 9 still fits. A sign or a space
        // fails the digit test and makes the length unknown.
        if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool HttpTransfer::LastModified(SystemTime& out) const {
    std::optional<std::string> value = Header("Last-Modified");
    if (!value) return false;
    time_t t = Curl()->getdate(value->c_str(), nullptr);
    // getdate answers -1 for a date it cannot read, so the last second before 1970 counts as
    // unreadable too.
    if (t == -1) return false;
    out = UtcTimeFromUnix(static_cast<int64_t>(t));
    return true;
}

// Hands out what is buffered without waiting to fill `size`: with 100 bytes waiting and room for
// 4096 it returns 100. For a non-zero size, 0 (the end) and -1 (a failure) come only when the
// buffer is empty, so bytes received before an error are still delivered.
int64_t HttpTransfer::Read(void* buffer, std::size_t size) {
    Impl& s = *impl_;
    if (size == 0) return s.error.code ? -1 : 0;
    if (s.Buffered() == 0 && !s.finished) {
        if (s.paused) {
            // Cleared before curl is resumed, because easy_pause may call OnBody at once and that
            // call can set the flag again.
            s.paused = false;
            Curl()->easy_pause(s.easy, CURLPAUSE_CONT);
        }
        s.Drive([&s] { return s.Buffered() > 0; });
    }
    if (s.Buffered() > 0) {
        std::size_t n = std::min(size, s.Buffered());
        std::copy_n(s.buffer.data() + s.readPos, n, static_cast<char*>(buffer));
        s.readPos += n;
        return static_cast<int64_t>(n);
    }
    return s.error.code ? -1 : 0;
}

const HttpError& HttpTransfer::Error() const { return impl_->error; }

// `completed` is set only when the end was reached without an error. After a failed read the bytes
// so far stay in `body`; a body over the limit is cleared.
HttpResponse HttpFetch(const HttpRequest& request, std::size_t maxBodyBytes) {
    HttpResponse response;
    std::unique_ptr<HttpTransfer> transfer = HttpTransfer::Open(request, response.error);
    if (!transfer) return response;
    response.status = transfer->Status();
    char chunk[16384];
    for (;;) {
        int64_t n = transfer->Read(chunk, sizeof chunk);
        if (n < 0) {
            response.error = transfer->Error();
            return response;
        }
        if (n == 0) break;
        // Tested before appending, so `body` does not grow past the limit, and one of exactly
        // maxBodyBytes is accepted.
        if (response.body.size() + static_cast<std::size_t>(n) > maxBodyBytes) {
            response.error = MakeError(kHttpErrTooLarge);
            response.body.clear();
            return response;
        }
        response.body.append(chunk, static_cast<std::size_t>(n));
    }
    response.completed = true;
    return response;
}

}  // namespace plat
