/*
 * Makes a key and a self-signed certificate for one IP address entirely in memory and returns them
 * as PEM text, touching no files. Failure is reported by an empty result instead of an exception,
 * and the owning pointers release whatever was made so far. Key, names and extensions go in first,
 * then the signature, then the PEM output.
 */
#include "testpeers/tls_identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qpeer {

namespace {

// The free function is a template argument, so the deleter holds no state and a null pointer never
// reaches it through unique_ptr.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// BIO_get_mem_data only lends a pointer into the BIO's own buffer, so the text is copied before
// the BIO is freed.
std::string Drain(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

bool AddExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

}  // namespace

TlsIdentity MakeSelfSignedIdentity(const std::string& ipAddress) {
    Key key(EVP_EC_gen("P-256"));
    Certificate cert(X509_new());
    if (!key || !cert) return {};
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(ipAddress.c_str()), -1,
                               -1, 0);
    // Copies the name, so the CN entry must already be in it for issuer and subject to match.
    X509_set_issuer_name(cert.get(), name);
    // Short-circuiting means signing happens only once both extensions are attached. Text that is
    // no IP address, such as "IP:abc", fails to parse in the first call and gives the empty
    // result. X509_sign returns the signature's size, or 0 on failure.
    if (!AddExtension(cert.get(), NID_subject_alt_name, "IP:" + ipAddress) ||
        !AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return {};
    Bio certOut(BIO_new(BIO_s_mem())), keyOut(BIO_new(BIO_s_mem()));
    if (!certOut || !keyOut || PEM_write_bio_X509(certOut.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return {Drain(certOut.get()), Drain(keyOut.get())};
}

}  // namespace qpeer
