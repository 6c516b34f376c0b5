#pragma once
// The pin of a data server's key: SHA-256 of its public key (the DER SubjectPublicKeyInfo) in
// lower-case hex, 64 digits. A client that is given the pin accepts that key and no other.

#include <string>

struct x509_st;

namespace protocol {

std::string keyPinOf(x509_st* certificate);
// Of the first certificate in a PEM file; empty when the file holds none.
std::string keyPinOfFile(const std::string& pemCertificateFile);
// Blanks and colons dropped, letters lower-cased, so pins copied in other layouts compare equal.
std::string normalisedPin(const std::string& pin);

} // namespace protocol
