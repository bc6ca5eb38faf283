/*
 * Implements the client as a chain of stored state: Open marks the session, Connect parses and
 * keeps the address, port and credentials, and a request call turns them into a URL for
 * StartRequest, which is where the network is first used. The resulting transfer lives in
 * request_, and Read and the reply getters work from it. Without a transfer they return their
 * no-request values. RecordError turns a platform error code into the kept code and text.
 */
#include "infra/http_client.h"

#include <climits>

#include "platform/text.h"

namespace {

// One unit is left for the terminator, so a longer text is cut to 1023 units.
std::u16string CutText(std::u16string_view text) { return std::u16string(text.substr(0, kInetTextUnits - 1)); }

// Splits "host:port" when the part after the last ":" is a port number.
bool SplitHostPort(std::string_view host, std::string_view& name, uint16_t& port) {
    std::size_t colon = host.rfind(':');
    // Rejects an empty port and more than five digits: for "h:65535" the size minus colon is 6,
    // the largest accepted.
    if (colon == std::string_view::npos || colon + 1 == host.size() || host.size() - colon > 6) return false;
    unsigned value = 0;
    for (char c : host.substr(colon + 1)) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    name = host.substr(0, colon);
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

CInetClient::CInetClient(std::u16string_view agent, uint16_t defaultPort, uint32_t service)
    : agent_(CutText(agent)), defaultPort_(defaultPort), service_(service) {}

// In a destructor the virtual call runs this class's own Close, whatever a derived class may
// override.
CInetClient::~CInetClient() { Close(); }

int CInetClient::Open(uint32_t receiveTimeoutMs) {
    // A second Open reports success but keeps the first time-out; a new value takes effect only
    // after Close.
    if (sessionOpen_) return 1;
    sessionOpen_ = true;
    receiveTimeoutMs_ = receiveTimeoutMs;
    return 1;
}

void CInetClient::Close() {
    sessionOpen_ = false;
    connected_ = false;
    request_.reset();
}

int CInetClient::Connect(std::u16string_view address, const char16_t* userName, const char16_t* password,
                         uint16_t port, int passive) {
    host_ = basePath_ = std::u16string(address);
    if (!sessionOpen_) {
        errorText_ = u"Session not initialized!";
        return 0;
    }
    if (std::size_t slash = address.find(u'/'); slash != std::u16string_view::npos) {
        host_ = std::u16string(address.substr(0, slash));
        basePath_ = std::u16string(address.substr(slash + 1));
    } else {
        basePath_.clear();
    }
    // The host is reached lazily, by the first request.
    if ((service_ != kInetServiceHttp && service_ != kInetServiceFtp) || host_.empty()) {
        RecordError(plat::kHttpErrInvalidParameter);
        return 0;
    }
    // An explicit port wins, then one named in the host, then the default: "h:8080" with port 0
    // ends at 8080, with port 90 at 90.
    port_ = port ? port : defaultPort_;
    std::string_view name;
    uint16_t named = 0;
    std::string host = plat::Narrow(host_);
    if (port == 0 && SplitHostPort(host, name, named)) port_ = named;
    userName_ = userName ? plat::Narrow(userName) : std::string();
    password_ = password ? plat::Narrow(password) : std::string();
    ftpActive_ = service_ == kInetServiceFtp && passive != 1;
    connected_ = true;
    return 1;
}

// Only blocks new requests; a transfer already open can still be read.
void CInetClient::Disconnect() { connected_ = false; }

std::string CInetClient::Origin() const {
    std::string host = plat::Narrow(host_);
    std::string_view name = host;
    uint16_t named = 0;
    // On failure name still views the whole host, so the result needs no check. A port in the host
    // is dropped here because port_ already holds the chosen one.
    SplitHostPort(host, name, named);
    const char* scheme = service_ == kInetServiceFtp ? "ftp://" : secure_ ? "https://" : "http://";
    return scheme + std::string(name) + ":" + std::to_string(port_);
}

int CInetClient::Read(void* buffer, uint32_t size) {
    if (!request_) {
        RecordError(plat::kHttpErrIncorrectHandleState);
        return -1;
    }
    // The cap keeps the byte count within int, so a large read cannot turn into a negative result.
    int64_t n = request_->Read(buffer, std::min<uint32_t>(size, INT_MAX));
    if (n < 0) {
        RecordError(request_->Error().code);
        FetchLastResponseInfo();
        return -1;
    }
    return static_cast<int>(n);
}

void CInetClient::CloseRequest() { request_.reset(); }

int64_t CInetClient::GetSize() { return request_ ? request_->ContentLength() : -1; }

int CInetClient::GetLastModified(plat::SystemTime* /*time*/) { return 0; }

void CInetClient::FetchLastResponseInfo() {
    const plat::HttpError none;
    // Without a transfer the default error replaces any older response error.
    const plat::HttpError& e = request_ ? request_->Error() : none;
    responseError_ = e.code;
    responseText_ = CutText(plat::Widen(e.text));
}

void CInetClient::RecordError(uint32_t code) {
    lastError_ = code;
    errorText_ = CutText(plat::Widen(plat::HttpErrorText(code)));
}

int CInetClient::StartRequest(plat::HttpRequest request) {
    // The old transfer goes first, so a refused or failed request never leaves the previous reply
    // readable.
    request_.reset();
    if (!IsConnected()) {
        RecordError(plat::kHttpErrIncorrectHandleState);
        return 0;
    }
    request.userAgent = plat::Narrow(agent_);
    request.timeoutMs = receiveTimeoutMs_;
    request.userName = userName_;
    request.password = password_;
    request.ftp = service_ == kInetServiceFtp;
    request.ftpActive = ftpActive_;
    plat::HttpError error;
    request_ = plat::HttpTransfer::Open(request, error);
    if (!request_) {
        RecordError(error.code);
        return 0;
    }
    return 1;
}

CHTTPClient::CHTTPClient(bool secure, std::u16string_view agent)
    : CInetClient(agent, secure ? 443 : 80, kInetServiceHttp) {
    secure_ = secure;
}

// The slash that Connect split the address at is put back: "files/app" and "list.xml" give
// "/files/app/list.xml".
std::u16string CHTTPClient::ObjectPath(std::u16string_view path) const {
    return basePath().empty() ? u"/" + std::u16string(path) : u"/" + basePath() + u"/" + std::u16string(path);
}

int CHTTPClient::OpenRequest(std::u16string_view path, int64_t /*offset*/, const char16_t* referrer, int /*noCache*/) {
    // Nothing is cached here, so every request is a reload and the no-cache flag has nothing to do.
    plat::HttpRequest r;
    r.url = Origin() + plat::Narrow(ObjectPath(path));
    if (referrer && *referrer) r.headers.push_back({"Referer", plat::Narrow(referrer)});
    return StartRequest(std::move(r));
}

int CHTTPClient::OpenRequestFrom(std::u16string_view path, uint64_t offset, const char16_t* referrer, int noCache) {
    // Offset 0 is not the same as the whole: it still sends "bytes=0-".
    if (offset == UINT64_MAX) return OpenRequest(path, -1, referrer, noCache);
    plat::HttpRequest r;
    r.url = Origin() + plat::Narrow(ObjectPath(path));
    plat::ParseHeaderBlock("Range:bytes=" + std::to_string(offset) + "-", r.headers);
    return StartRequest(std::move(r));
}

int64_t CHTTPClient::GetContentLength() { return request() ? request()->ContentLength() : -1; }

int CHTTPClient::GetLastModified(plat::SystemTime* time) {
    if (!request() || !time) return 0;
    if (request()->LastModified(*time)) return 1;
    *time = plat::SystemTime{};
    RecordError(plat::kHttpErrHeaderNotFound);
    return 0;
}

int CHTTPClient::GetStatusCode() { return request() ? request()->Status() : 0; }
