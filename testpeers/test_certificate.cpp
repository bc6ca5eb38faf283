/*
 * Builds an X509 certificate in memory, signs it with its own new key and writes both as PEM files
 * for a peer to load. Each step that must succeed goes through a check that throws, and smart
 * pointers free the key and certificate on the way out. Names and extensions have to be in place
 * before signing, because the signature covers them.
 */
#include "testpeers/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qpeer {
namespace {

void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate is passed as both issuer and subject, as befits a self-signed one. X509_add_ext
// stores a copy, so the local extension is freed on success and failure alike; freeing null is
// harmless.
bool AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    const bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

}  // namespace

TestCertificate MakeTestCertificate(const std::string& folder) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Require(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    Require(cert != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting a minute in the past tolerates a client clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    Require(AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
                AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
                AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign"),
            "extensions");
    Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    TestCertificate out{folder + "/cert.pem", folder + "/key.pem"};
    FILE* c = std::fopen(out.certificatePath.c_str(), "w");
    Require(c != nullptr, "cert.pem");
    const bool certWritten = PEM_write_X509(c, cert.get()) == 1;
    std::fclose(c);
    // fopen creates files with mode 0666 less the umask, so 077 yields 0600. The umask belongs to
    // the whole process, hence the old one returns right after the open.
    const mode_t old = ::umask(077);
    FILE* k = std::fopen(out.keyPath.c_str(), "w");
    ::umask(old);
    Require(k != nullptr, "key.pem");
    const bool keyWritten = PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(k);
    // Checked only after both files are closed, so a throw here leaks no handle.
    Require(certWritten && keyWritten, "writing");
    return out;
}

}  // namespace qpeer
