/*
 * Turns a certificate's public key into a pin text. The key is hashed rather than the certificate,
 * so a renewed certificate with the same key keeps its pin. A certificate that cannot be read or
 * encoded gives an empty string.
 */
#include "protocol/KeyPin.h"

#include <cctype>
#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace protocol {

std::string keyPinOf(x509_st* certificate) {
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the output, which OPENSSL_free() must release; the key
    // itself is borrowed from the certificate and not freed.
    const int length = i2d_PUBKEY(X509_get0_pubkey(certificate), &der);
    if (length <= 0)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i)
        out += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return out;
}

std::string keyPinOfFile(const std::string& pemCertificateFile) {
    std::FILE* file = std::fopen(pemCertificateFile.c_str(), "r");
    if (!file)
        return {};
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate)
        return {};
    std::string pin = keyPinOf(certificate);
    X509_free(certificate);
    return pin;
}

std::string normalisedPin(const std::string& pin) {
    std::string out;
    // "AB:CD 12" becomes "abcd12". The cast to unsigned char is needed because tolower() is
    // undefined for negative values.
    for (char c : pin)
        if (c != ':' && c != ' ')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

} // namespace protocol
