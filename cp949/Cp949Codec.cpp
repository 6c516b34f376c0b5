#include "cp949/Cp949Codec.h"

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

} // namespace

std::optional<std::string> fromUtf8(std::string_view utf8) {
    return Iconv("CP949", "UTF-8").convert(utf8);
}

std::optional<std::string> toUtf8(std::string_view bytes) {
    return Iconv("UTF-8", "CP949").convert(bytes);
}

} // namespace cp949
