/*
 * Makes a P-256 key and a certificate signed with it in memory, then writes both as PEM files; a
 * failed check throws, and the unique_ptr owners free the OpenSSL objects on the way out.
 */
#include "tests/guard/TestCertificates.h"

#include <memory>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace guardtest {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("making a test certificate failed at ") + what);
}

void writePem(const std::filesystem::path& path, auto write) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "opening the file");
    const bool ok = write(f) == 1;
    // Closed before the check, because check may throw and nothing else would close f.
    std::fclose(f);
    check(ok, "writing the file");
}

} // namespace

CertificateFiles makeSelfSigned(const std::filesystem::path& folder, const std::string& name) {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "the key");
    Certificate cert(X509_new());
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starts a minute in the past, so a clock slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), subject);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    check(san != nullptr, "the subject names");
    // -1 appends; the certificate takes its own copy, so san must still be freed here.
    X509_add_ext(cert.get(), san, -1);
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers the fields set above; X509_sign returns the
    // signature's size, or 0 on failure.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    // The name "a" gives a.crt and a.key; folder must already exist, as fopen creates none.
    const CertificateFiles files{folder / (name + ".crt"), folder / (name + ".key")};
    writePem(files.certificate, [&](std::FILE* f) { return PEM_write_X509(f, cert.get()); });
    writePem(files.key,
             [&](std::FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    // faxdbd refuses a key that other users can read.
    std::filesystem::permissions(files.key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return files;
}

} // namespace guardtest
