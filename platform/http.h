// HTTP for the rest of the system: one request at a time on the caller's thread, with the reply's
// status and headers available as soon as they arrive and the body pulled by the caller in pieces
// of its choosing. Also the process-wide store of per-URL session cookies and a URL splitter.
//
// Limits: a request waits at most its time-out for the next byte (connecting included), and the
// whole transfer, from opening to the last byte, ends at its deadline; at most
// kHttpBufferedBytes of body are held ahead of the reader, the rest waits in the socket. No reply is
// cached. Statuses are not interpreted here: a 404 is a successful transfer whose status is 404.
// Header names and values that could break the request's framing (CR, LF, NUL, and for names also
// ":" and blanks) are refused before anything is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

namespace plat {

// Error codes of failed transfers; the numbers are those the system's logs and error texts have
// always carried for the same conditions.
enum HttpErrorCode : uint32_t {
    kHttpErrNone = 0,
    kHttpErrInvalidParameter = 87,
    kHttpErrTooLarge = 122,
    kHttpErrTimeout = 12002,
    kHttpErrInternal = 12004,
    kHttpErrInvalidUrl = 12005,
    kHttpErrUnrecognizedScheme = 12006,
    kHttpErrNameNotResolved = 12007,
    kHttpErrIncorrectHandleState = 12019,
    kHttpErrCannotConnect = 12029,
    kHttpErrConnectionAborted = 12030,
    kHttpErrConnectionReset = 12031,
    kHttpErrHeaderNotFound = 12150,
    kHttpErrInvalidServerResponse = 12152,
    kHttpErrOperationCancelled = 12017,
    kHttpErrRedirectFailed = 12156,
    kHttpErrInvalidCa = 12045,
    kHttpErrExtendedError = 12003,
    kHttpErrLoginFailure = 12015,
    kHttpErrSecureFailure = 12175,
};

// A short English description of an error code ("" for kHttpErrNone).
std::string HttpErrorText(uint32_t code);

struct HttpError {
    uint32_t code = kHttpErrNone;
    std::string text;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

inline constexpr uint32_t kHttpDefaultTimeoutMs = 30000;
inline constexpr std::size_t kHttpBufferedBytes = 256 * 1024;
inline constexpr int kHttpMaxRedirects = 10;
inline constexpr uint32_t kHttpDeadlineFactor = 10;  // the default deadline, in time-outs

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;             // absolute: http:// or https://, or ftp:// (a download) with `ftp` set
    std::vector<HttpHeader> headers;
    std::string body;            // sent with POST
    std::string userAgent;       // no User-Agent header when empty
    uint32_t timeoutMs = 0;      // longest silence of the peer; 0 means kHttpDefaultTimeoutMs
    // Longest time from Open to the end of the body, whatever the peer sends; 0 means
    // kHttpDeadlineFactor time-outs. Reaching it fails the transfer with kHttpErrTimeout.
    uint64_t deadlineMs = 0;
    bool http10 = false;
    bool followRedirects = true;
    bool systemProxy = false;    // false: always connect directly, whatever the environment says
    bool sendStoredCookies = true;
    // Sent when an HTTP server asks for them, or to log in to an FTP server (anonymous without).
    std::string userName, password;
    bool ftp = false;            // the URL is an ftp:// download; nothing else is spoken then
    bool ftpActive = false;      // ftp only: the server connects back (PORT) rather than passive
    // When given, a stop requested on it ends the transfer within about 100 ms
    // (kHttpErrOperationCancelled), so a thread that waits on a stalled peer still stops on time.
    const StopToken* stop = nullptr;
};

// Splits a block of "Name: value" lines (CR LF or LF ends a line; empty lines are skipped) and
// appends them to `out`. False, with `out` unchanged, when a line has no ":" or a refused character.
bool ParseHeaderBlock(std::string_view block, std::vector<HttpHeader>& out);

// True when the header may be sent as it is (see the header comment).
bool IsSafeHeader(const HttpHeader& header);

// One request in flight. Not thread-safe; use it from one thread at a time.
class HttpTransfer {
public:
    // Sends the request and waits for the final reply's status line and headers (redirects
    // followed). Null on failure, with `error` filled.
    static std::unique_ptr<HttpTransfer> Open(const HttpRequest& request, HttpError& error);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    int Status() const;
    // The Content-Length of the reply; -1 when it carries none.
    int64_t ContentLength() const;
    // First value of a header of the final reply (names compare case-insensitively).
    std::optional<std::string> Header(std::string_view name) const;
    // The Last-Modified time as UTC; false when the reply carries none that parses.
    bool LastModified(SystemTime& out) const;

    // Copies up to `size` body bytes into `buffer`: the count, 0 at the end of the body, -1 on
    // failure (Error tells why; every later call gives -1 again).
    int64_t Read(void* buffer, std::size_t size);
    const HttpError& Error() const;

private:
    struct Impl;
    explicit HttpTransfer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A whole exchange: `completed` is false when no reply arrived (then `error` says why), or when the
// body exceeded `maxBodyBytes` (kHttpErrTooLarge).
struct HttpResponse {
    bool completed = false;
    int status = 0;
    HttpError error;
    std::string body;
};
inline constexpr std::size_t kHttpDefaultMaxBody = 16 * 1024 * 1024;
HttpResponse HttpFetch(const HttpRequest& request, std::size_t maxBodyBytes = kHttpDefaultMaxBody);

// Session cookies, kept for the life of the process and shared by every request that has
// sendStoredCookies set. A cookie belongs to the URL's origin (scheme, host and port) and to the folder
// of its path (up to and including the last "/"); it goes with every request to that origin whose path
// lies in that folder, and a `secure` one only over https. Setting a name again for the same origin
// and folder replaces the value. Names must be non-empty and free of "=", ";", blanks and control
// characters; values free of ";" and control characters.
bool SetUrlCookie(std::string_view url, std::string_view name, std::string_view value, bool secure = false);
// The "Cookie" header value for `url` ("a=1; b=2", in the order set), "" when none applies.
std::string UrlCookieHeader(std::string_view url);
void ClearUrlCookies();

// A PEM file of certificate authorities that HTTPS peers are checked against in place of the
// system's bundle; "" restores the system's. Process-wide: tests trust their own loopback peer here.
void SetHttpTrustedCertificates(std::string pemPath);

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;
    uint16_t port = 0;   // the scheme's default when the URL names none
    std::string path;    // from the first "/" after the host, query included; "/" when empty
};
// Splits an absolute http or https URL (also ftp with `allowFtp`); false for anything else.
bool ParseUrl(std::string_view url, UrlParts& out, bool allowFtp = false);

// The HTTP library (libcurl, loaded at the first URL or transfer) is unloaded again whenever no
// transfer or URL split is left, so a program that fetches now and then does not hold its pages
// in between. For programs only, before their first URL: a library's host may unload it while its
// threads still fetch, and a reload then would wait for the loader's lock the unload holds.
void UnloadHttpLibraryWhenIdle();

}  // namespace plat
