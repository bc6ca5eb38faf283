// A loopback stand-in for the publisher's version service: it answers POST
// /dorvane/client_version_check with one reply of its table (or any body), can hold the reply until
// released, and records every request with its body.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testpeers/http_peer.h"

namespace qpeer {

enum class VersionServiceReply {
    UpToDate,          // the right service code, Result 0
    PatchNeeded,       // Result 1 with a percent-encoded patch address
    Maintenance,       // maintenance_flag true, Result 0
    WrongServiceCode,  // another service's reply
    MalformedJson,     // an HTML error page
    Stall,             // headers, then nothing until released (or the peer stops)
};

inline constexpr char kVersionServicePath[] = "/dorvane/client_version_check";
inline constexpr char kDefaultPatchUrl[] = "http://patch.halvorn.example/client/1905.06/patch.zip";

class VersionService {
public:
    // `serviceCode`: the code this service answers with.
    explicit VersionService(std::string serviceCode = "hv_vesped");

    std::string Host() const;  // "127.0.0.1:<port>"
    std::string Url() const;   // the check's full address

    void Answer(VersionServiceReply reply, const std::string& patchUrl = kDefaultPatchUrl);
    void AnswerBody(std::string body, int status = 200);
    // The up-to-date reply, held before its body until ReleaseStalls.
    void AnswerUpToDateAfterRelease();

    // The reply body a row of the table sends.
    std::string ReplyBody(VersionServiceReply reply, const std::string& patchUrl = kDefaultPatchUrl) const;

    std::vector<HttpLoggedRequest> Requests() const { return peer_.Requests(); }
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
        return peer_.WaitForRequests(count, timeout);
    }
    bool WaitForStalled(std::size_t count, std::chrono::milliseconds timeout) const {
        return peer_.WaitForStalled(count, timeout);
    }
    void ReleaseStalls() { peer_.ReleaseStalls(); }
    void Stop() { peer_.Stop(); }

private:
    std::string serviceCode_;
    HttpPeer peer_;
};

// "%XX" for every byte outside the unreserved set (letters, digits, "-", ".", "_", "~").
std::string PercentEncode(const std::string& text);

}  // namespace qpeer
