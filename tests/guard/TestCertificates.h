#pragma once
// Self-signed certificates made on the spot (P-256 keys), so the TLS tests need no files.

#include <filesystem>
#include <string>

namespace guardtest {

struct CertificateFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// A certificate for 127.0.0.1 and localhost, valid for a day, written as PEM files into folder
// under the given name.
CertificateFiles makeSelfSigned(const std::filesystem::path& folder, const std::string& name);

} // namespace guardtest
