/*
 * Moves files over HTTP in both directions. A download compares the remote date and size with the
 * local copy and streams the body to disk in blocks only when that copy is older or of another
 * size. An upload reads the whole file into memory, wraps it in a one-part multipart form and
 * posts it. Both take the address apart with SplitUrl first and answer 1 or 0; a download that
 * gets no usable reply still answers 1 if a local copy exists.
 */
#include "client/web_transfer.h"

#include "config/path_utils.h"
#include "infra/http_client.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/http.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kDownloadBlock = 65536;
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last in its year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March 1 gives (153 * 0 + 2) / 5 + 1 - 1 = 0, and January 1
    // gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years of 146097 days in all. For 1970-01-01 the year is 1969, era 4, yoe 369
    // and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A UTC time as a FILETIME value; 0 for the zeroed time a reply without Last-Modified gives.
uint64_t FileTimeOf(const plat::SystemTime& t) {
    // FILETIME counts from the year 1601, so an earlier date has no value in it.
    if (t.wYear < 1601 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return 0;
    const int64_t seconds = DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    return plat::ToFileTime(seconds, t.wMilliseconds * 1000000u);
}

// Only the letters A to Z of the text are folded, so the prefix has to be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A text that cannot be converted gives an empty string, not an error.
std::string Ansi(std::u16string_view text) { return plat::Utf16ToCodePage(plat::kCpAcp, text).value_or(std::string()); }

// The name with what could end its quoted header value percent-encoded.
std::string HeaderName(std::u16string_view name) {
    std::string out;
    for (char c : Ansi(name)) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

}  // namespace

bool CreateParentDirectories(std::u16string_view path) {
    if (path.size() >= plat::kMaxPath) return false;
    std::u16string parent(path);
    // A path with no folder part needs nothing created and counts as success.
    if (!plat::PathRemoveFileSpec(parent) || parent.empty()) return true;
    return CreateDirectoryTree(parent);
}

// The outputs are filled only once every part has passed, so a false answer leaves all three
// empty. What follows the slashes, such as host:81/a/b, gives host, 81 and /a/b.
bool SplitUrl(std::u16string_view address, std::u16string& host, std::u16string& port, std::u16string& path) {
    host.clear();
    port.clear();
    path.clear();
    const std::size_t slashes = address.find(u"//");
    if (slashes == std::u16string_view::npos) return false;
    const std::u16string_view rest = address.substr(slashes + 2);
    const std::size_t slash = rest.find(u'/');
    const std::size_t colon = rest.find(u':');
    std::u16string_view h, p;
    // A colon marks a port only ahead of the first slash; a later one belongs to the path. With no
    // slash at all, slash is npos, the largest value, so the comparison still works.
    if (colon != std::u16string_view::npos && colon < slash) {
        h = rest.substr(0, colon);
        p = rest.substr(colon + 1, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - colon - 1);
    } else {
        h = rest.substr(0, slash);
    }
    // The path begins with a slash even when the address has none, which DownloadIfNewer relies on
    // when it drops the first unit.
    const std::u16string_view tail = slash == std::u16string_view::npos ? std::u16string_view(u"/") : rest.substr(slash);
    if (h.empty() || h.size() > kUrlPartUnits || p.size() > kUrlPartUnits || tail.size() > kUrlPartUnits) return false;
    host = h;
    port = p;
    path = tail;
    return true;
}

int DownloadIfNewer(std::u16string_view address, std::u16string_view filePath) {
    const std::string local = plat::Narrow(filePath);
    CreateParentDirectories(filePath);
    // The answer for failures before the transfer: an existing local copy can still be used, so it
    // counts as 1.
    const int fallback = plat::FileExists(local) ? 1 : 0;

    std::u16string host, port, path;
    if (!SplitUrl(address, host, port, path)) return fallback;
    const bool secure = StartsWithNoCase(address, u"https:");
    CHTTPClient http(secure);
    const uint16_t portNumber = port.empty() ? 0 : ParseU16(port);
    // Port 0 is passed on only when the address names none; a port that is written but reads as 0
    // ends the call.
    if (!port.empty() && portNumber == 0) return fallback;
    if (!http.Open(0) || !http.Connect(host, nullptr, nullptr, portNumber, 0) ||
        !http.OpenRequest(std::u16string_view(path).substr(1), -1, nullptr, 1))
        return fallback;
    // An error page is not the file: the local copy stays as it is.
    if (http.GetStatusCode() != 200) return fallback;

    plat::SystemTime modified{};
    http.GetLastModified(&modified);
    const uint64_t remoteTime = FileTimeOf(modified);
    const int64_t remoteSize = http.GetSize();
    // A reply without a date gives remoteTime 0, which no local file is older than, so the size
    // alone decides. Sizes are compared by their low 32 bits.
    if (const auto info = plat::GetFileInfo(local); info && info->lastWriteTime >= remoteTime &&
                                                    static_cast<uint32_t>(info->size) == static_cast<uint32_t>(remoteSize))
        return 1;

    plat::OutputFile out;
    // From here on the local copy is being replaced, so failures answer 0 and no longer the
    // fallback.
    if (!out.Open(local, true)) return 0;
    std::vector<char> block(kDownloadBlock);
    int64_t received = 0;
    bool complete = true;
    for (;;) {
        const int n = http.Read(block.data(), static_cast<uint32_t>(block.size()));
        // A negative count is a read error and zero is the end of the body; both leave the loop,
        // but only the error marks the file incomplete.
        if (n < 0) complete = false;
        if (n <= 0) break;
        if (!out.Write(std::string_view(block.data(), static_cast<std::size_t>(n)))) {
            complete = false;
            break;
        }
        received += n;
    }
    if (!out.Flush()) complete = false;
    // Closed before the times are set, so that no pending write can change them afterwards.
    out.Close();
    // A body cut short is stamped too: its size differs from the remote one, so the next call replaces it.
    plat::SetFileTimes(local, remoteTime, remoteTime, remoteTime);
    // The length can be checked only when the reply announced one; a negative size skips the
    // check.
    if (remoteSize >= 0 && received != remoteSize) complete = false;
    return complete ? 1 : 0;
}

std::optional<std::vector<uint8_t>> LoadFileIntoStream(std::u16string_view filePath) {
    std::vector<uint8_t> bytes;
    // Reads at most kMaxUploadBytes; any result but Ok gives nullopt, which callers can tell apart
    // from a file without bytes.
    if (plat::ReadWholeFile(plat::Narrow(filePath), bytes, kMaxUploadBytes) != plat::FileResult::Ok) return std::nullopt;
    return bytes;
}

// Two dashes go before each boundary and two more after the last, which is how multipart marks its
// end. The content is appended by length, so zero bytes in it are kept.
std::string BuildMultipartBody(std::u16string_view fieldName, std::u16string_view fileName,
                               const std::vector<uint8_t>& content) {
    std::string body = std::string("--") + kMultipartBoundary + "\r\nContent-Disposition: form-data; name=\"" +
                       HeaderName(fieldName) + "\"; filename=\"" + HeaderName(fileName) +
                       "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body.append(reinterpret_cast<const char*>(content.data()), content.size());
    body += "\r\n--";
    body += kMultipartBoundary;
    body += "--\r\n";
    return body;
}

int UploadFile(std::u16string_view address, std::u16string_view filePath, std::u16string_view fieldName,
               std::u16string& reply) {
    const auto content = LoadFileIntoStream(filePath);
    // An unreadable file ends the upload before any connection is made.
    if (!content) return 0;
    return UploadMultipart(address, *content, fieldName, plat::PathFileName(filePath), reply);
}

int UploadMultipart(std::u16string_view address, const std::vector<uint8_t>& content, std::u16string_view fieldName,
                    std::u16string_view fileName, std::u16string& reply) {
    std::u16string host, port, path;
    if (!SplitUrl(address, host, port, path)) return 0;
    const bool secure = StartsWithNoCase(address, u"https:");
    // The request's URL always states its port, so a missing one is filled in here by scheme; a
    // written port that reads as 0 is refused below.
    const uint16_t portNumber = port.empty() ? (secure ? 443 : 80) : ParseU16(port);
    if (portNumber == 0) return 0;

    plat::HttpRequest request;
    request.method = "POST";
    request.url = std::string(secure ? "https://" : "http://") + plat::Narrow(host) + ":" + std::to_string(portNumber) +
                  plat::Narrow(path);
    request.http10 = true;
    request.userAgent = kUploadAgent;
    request.systemProxy = true;
    request.headers = {{"Content-Transfer-Encoding", "binary"},
                       {"Content-Type", std::string("multipart/form-data; boundary=") + kMultipartBoundary}};
    // The announced length is that of the body as sent, so it always matches the file.
    request.body = BuildMultipartBody(fieldName, fileName, content);
    const plat::HttpResponse response = plat::HttpFetch(request, kMaxReplyBytes);
    // Without a completed response the caller's reply is left as it was.
    if (!response.completed) return 0;
    // Stored before the status is judged, so the caller also gets the page of a refusal.
    reply = plat::CodePageToUtf16(plat::kCpAcp, response.body).value_or(std::u16string());
    // A refusal by the server is a failed upload, whatever its page says.
    return response.status >= 200 && response.status < 300 ? 1 : 0;
}
