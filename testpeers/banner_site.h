// A loopback stand-in for the publisher's game site over HTTPS, for the launcher's banner: every
// path answers with one banner page (the language pages, the "-bql" page, the home page alike). Its
// certificate is made for this site alone (see test_certificate.h): a client trusts it only when
// told to, so a banner checked as every site is shows the page only in the run that trusts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testpeers/http_peer.h"
#include "testpeers/test_certificate.h"

namespace qpeer {

// The page's background, which fills the banner: "rrggbb".
inline constexpr char kBannerPageColour[] = "203048";

class BannerSite {
public:
    // Writes the certificate and its key into `folder` (cert.pem, key.pem); throws
    // std::runtime_error when they cannot be made.
    explicit BannerSite(const std::string& folder);

    std::string Host() const { return peer_.HostPort(); }  // "127.0.0.1:<port>"
    const std::string& CertificatePath() const { return identity_.certificatePath; }
    std::vector<HttpLoggedRequest> Requests() const { return peer_.Requests(); }

private:
    TestCertificate identity_;
    HttpPeer peer_;
};

}  // namespace qpeer
