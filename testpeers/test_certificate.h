// A certificate made at test time for the loopback TLS peers: a fresh P-256 key and a self-signed
// certificate for 127.0.0.1 and localhost, valid for a day, usable as its own trust anchor. Nothing
// is installed anywhere: only a client told to trust the written file trusts it.
#pragma once

#include <string>

namespace qpeer {

struct TestCertificate {
    std::string certificatePath;  // PEM
    std::string keyPath;          // PEM, owner-only
};

// Writes cert.pem and key.pem into `folder`; throws std::runtime_error when OpenSSL fails.
TestCertificate MakeTestCertificate(const std::string& folder);

}  // namespace qpeer
