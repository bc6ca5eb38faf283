// A certificate and key for a loopback TLS peer, made fresh for each test run: self-signed, for one
// IP address (as its subject alternative name), valid for a day. Both as PEM text.
#pragma once

#include <string>

namespace qpeer {

struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

// Empty texts when the key or the certificate could not be made.
TlsIdentity MakeSelfSignedIdentity(const std::string& ipAddress = "127.0.0.1");

}  // namespace qpeer
