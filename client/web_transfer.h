// File transfers of the client library over HTTP: a download that keeps a fresh local copy, and an
// upload of a file as a multipart form.
//
// Multipart body (code page 0 for the texts):
//   "--" boundary CRLF
//   Content-Disposition: form-data; name="<field>"; filename="<file>" CRLF
//   Content-Type: application/octet-stream CRLF CRLF
//   <file bytes> CRLF "--" boundary "--" CRLF
// where the boundary is kMultipartBoundary, which the request's content type names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kMultipartBoundary[] = "--MULTI-PARTS-FORM-DATA-BOUNDARY";
inline constexpr char kUploadAgent[] = "quorlink";
// Addresses and their host and path parts are cut nowhere: longer ones are refused.
inline constexpr std::size_t kUrlPartUnits = 255;
// The largest file an upload reads into memory.
inline constexpr std::size_t kMaxUploadBytes = 64u * 1024 * 1024;

// Fetches `address` into `filePath` unless the local file is as new as the remote one and of its
// size (then nothing is written). 1 when a usable local file is there afterwards: downloaded,
// already fresh, or kept because the server cannot be reached or answers other than 200. 0 when
// there is no local copy to fall back on, the file cannot be written, or the body breaks off.
int DownloadIfNewer(std::u16string_view address, std::u16string_view filePath);

// Creates every folder above the file named by `path`; false when the path is longer than
// kMaxPath - 1 units or a folder cannot be made.
bool CreateParentDirectories(std::u16string_view path);

// "scheme://host[:port]/path": the host, the port text ("" without one) and the path from its first
// "/" ("/" when the address has none). False, with the outputs empty, for an address without "//",
// an empty host, or a host, port or path over kUrlPartUnits units.
bool SplitUrl(std::u16string_view address, std::u16string& host, std::u16string& port, std::u16string& path);

// The whole file, or nothing when it cannot be read or exceeds kMaxUploadBytes.
std::optional<std::vector<uint8_t>> LoadFileIntoStream(std::u16string_view filePath);

// The body described above. A quote, CR or LF in the names is written percent-encoded ("%22",
// "%0D", "%0A"), so neither name can end its header field or the part's headers.
std::string BuildMultipartBody(std::u16string_view fieldName, std::u16string_view fileName,
                               const std::vector<uint8_t>& content);

// Posts the file as the form field `fieldName`, with the file name after the path's last separator.
// 1 when the server answered a 2xx status and its whole reply was read; the reply (code page 0)
// goes into `reply` whatever the status. 0 without the file.
int UploadFile(std::u16string_view address, std::u16string_view filePath, std::u16string_view fieldName,
               std::u16string& reply);
int UploadMultipart(std::u16string_view address, const std::vector<uint8_t>& content, std::u16string_view fieldName,
                    std::u16string_view fileName, std::u16string& reply);
