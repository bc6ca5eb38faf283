// A small synchronous HTTP client: open a session, connect to a host (with a base path), request a
// path, whole or from a byte offset, read the reply's status, size and last-modified time, and pull
// the body. One object per transfer, used on the calling thread.
//
// Results are 1/0, -1 or the value asked for; nothing throws. Every failure records an error code
// and its text. Statuses are not interpreted here: callers check GetStatusCode (200 for a whole
// resource, 206 for one requested from an offset).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/http.h"

inline constexpr uint32_t kInetServiceFtp = 1;
inline constexpr uint32_t kInetServiceHttp = 3;
inline constexpr std::size_t kInetTextUnits = 1024;  // error, response and agent texts, terminator included

class CInetClient {
public:
    CInetClient(std::u16string_view agent, uint16_t defaultPort, uint32_t service);
    virtual ~CInetClient();
    CInetClient(const CInetClient&) = delete;
    CInetClient& operator=(const CInetClient&) = delete;

    // Keeps an open session. A time-out of 0 leaves the platform's default.
    virtual int Open(uint32_t receiveTimeoutMs);
    virtual void Close();
    // The host is the address up to its first "/", the base path the rest. The host may end in
    // ":<port>", which is used when `port` is 0. The user name and password go with every request
    // of the connection: an HTTP server gets them when it asks, an FTP server at login (anonymous
    // without a user name). An FTP connection is passive when `passive` is 1, else active.
    virtual int Connect(std::u16string_view address, const char16_t* userName, const char16_t* password,
                        uint16_t port, int passive);
    virtual void Disconnect();
    virtual int OpenRequest(std::u16string_view path, int64_t offset, const char16_t* referrer, int noCache) = 0;
    virtual int OpenRequestFrom(std::u16string_view path, uint64_t offset, const char16_t* referrer, int noCache) = 0;
    // Bytes read, 0 at the end of the body, -1 on failure.
    virtual int Read(void* buffer, uint32_t size);
    virtual void CloseRequest();
    // The size of the reply's resource as its length announces it; -1 without a request or length.
    virtual int64_t GetSize();
    virtual int64_t GetContentLength() = 0;
    virtual int GetLastModified(plat::SystemTime* time);

    uint32_t GetLastErrorCode() const { return lastError_; }
    const std::u16string& GetErrorText() const { return errorText_; }
    uint32_t GetLastResponseError() const { return responseError_; }
    const std::u16string& GetResponseText() const { return responseText_; }
    // What the last transfer reported about its failure, into the response error and text.
    void FetchLastResponseInfo();

protected:
    bool IsConnected() const { return sessionOpen_ && connected_; }
    // Opens `request` (agent and time-out added) as the current request; 1 or 0 with the error kept.
    int StartRequest(plat::HttpRequest request);
    // "http://host:port" of the connection ("https://" for a secure client, "ftp://" for FTP).
    std::string Origin() const;
    bool secure_ = false;
    void RecordError(uint32_t code);

    plat::HttpTransfer* request() const { return request_.get(); }
    const std::u16string& basePath() const { return basePath_; }

private:
    bool sessionOpen_ = false;
    bool connected_ = false;
    std::unique_ptr<plat::HttpTransfer> request_;
    std::u16string host_;
    std::u16string basePath_;
    uint32_t lastError_ = 0;
    uint32_t responseError_ = 0;
    std::u16string errorText_;
    std::u16string responseText_;
    std::u16string agent_;
    uint16_t defaultPort_;
    uint32_t service_;
    uint16_t port_ = 0;
    uint32_t receiveTimeoutMs_ = 0;
    std::string userName_, password_;
    bool ftpActive_ = false;
};

class CHTTPClient : public CInetClient {
public:
    // A `secure` client speaks HTTPS (default port 443), as a request with the secure flag does.
    explicit CHTTPClient(bool secure = false, std::u16string_view agent = u"BrastelHttpClient");

    // GET of "/<base path>/<path>" (or "/<path>" without a base path).
    int OpenRequest(std::u16string_view path, int64_t offset, const char16_t* referrer, int noCache) override;
    // The same from a byte offset, with "Range:bytes=<offset>-"; offset UINT64_MAX means the whole.
    int OpenRequestFrom(std::u16string_view path, uint64_t offset, const char16_t* referrer, int noCache) override;
    int64_t GetContentLength() override;
    // The reply's Last-Modified time (UTC); on failure `time` is zeroed; 0 and untouched without a request.
    int GetLastModified(plat::SystemTime* time) override;
    // The reply's status; 0 without one.
    int GetStatusCode();

private:
    std::u16string ObjectPath(std::u16string_view path) const;
};
