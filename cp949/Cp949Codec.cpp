#include "cp949/Cp949Codec.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace cp949 {
namespace {

// One iconv conversion descriptor, closed when it goes out of scope.
class Iconv {
public:
    Iconv(const char* to, const char* from)
        : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to +
                                     "; the C library lacks this code page");
        }
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Strict: any byte sequence that has no counterpart fails the whole conversion.
    std::optional<std::string> convert(std::string_view input) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // a fresh start after an earlier failure
        std::string out(input.size() * 2 + 8, '\0');
        char* in = const_cast<char*>(input.data()); // iconv's prototype is not const-correct
        size_t inLeft = input.size();
        size_t used = 0;
        for (;;) {
            char* dst = out.data() + used;
            size_t outLeft = out.size() - used;
            const size_t rc = iconv(m_cd, &in, &inLeft, &dst, &outLeft);
            used = out.size() - outLeft;
            if (rc != static_cast<size_t>(-1)) {
                break; // all input converted
            }
            if (errno != E2BIG) {
                return std::nullopt; // EILSEQ or EINVAL: not convertible or cut short
            }
            out.resize(out.size() * 2);
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t m_cd;
};

// The length of the UTF-8 sequence a lead byte starts (a stray byte counts as one).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return lead >= 0xC0 ? 2 : 1;
}

} // namespace

std::optional<std::string> fromUtf8(std::string_view utf8) {
    return Iconv("CP949", "UTF-8").convert(utf8);
}

std::optional<std::string> toUtf8(std::string_view bytes) {
    return Iconv("UTF-8", "CP949").convert(bytes);
}

std::size_t encodedSize(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return utf8.size();
    Iconv toCp949("CP949", "UTF-8");
    if (const auto whole = toCp949.convert(utf8))
        return whole->size();
    // Some character is not in the code page: measure each on its own.
    std::size_t size = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        const auto one = toCp949.convert(utf8.substr(at, length));
        size += one ? one->size() : 2;
        at += length;
    }
    return size;
}

} // namespace cp949
