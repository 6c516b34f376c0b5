#include "app/Cp949Text.h"

#include "app/ShellError.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <iconv.h>

namespace app {

namespace {

// One iconv conversion descriptor, closed when it goes out of scope.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from)
        : m_cd(iconv_open(to, from)) {
        if (m_cd == invalid())
            throw ShellError(QStringLiteral("The system cannot convert between %1 and %2 (iconv). "
                                            "Install the glibc character set converters.")
                                 .arg(QLatin1String(from), QLatin1String(to)));
    }
    ~IconvConverter() { iconv_close(m_cd); }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // Converts all of input. At a sequence the target cannot take or the source does not hold,
    // onBad is called with the rest of the input and the output so far; it may append a
    // replacement and returns how many input bytes to skip.
    QByteArray convert(const QByteArray& input, const std::function<size_t(const char*, size_t, QByteArray&)>& onBad) {
        QByteArray output;
        output.reserve(input.size() * 2);
        char* in = const_cast<char*>(input.constData()); // iconv's signature; it does not write
        size_t inLeft = static_cast<size_t>(input.size());
        std::array<char, 1024> buffer;
        while (inLeft > 0) {
            char* out = buffer.data();
            size_t outLeft = buffer.size();
            const size_t result = iconv(m_cd, &in, &inLeft, &out, &outLeft);
            const int error = errno;
            output.append(buffer.data(), static_cast<qsizetype>(buffer.size() - outLeft));
            if (result == static_cast<size_t>(-1) && error != E2BIG) {
                const size_t skip = std::min(onBad(in, inLeft, output), inLeft);
                in += skip;
                inLeft -= skip;
            }
        }
        return output;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t m_cd;
};

// tail begins with the character that code page 949 cannot hold.
[[noreturn]] void throwUnencodable(const QString& tail) {
    const QString character = tail.left(!tail.isEmpty() && tail.at(0).isHighSurrogate() ? 2 : 1);
    throw ShellError(QStringLiteral("코드 페이지 949로 저장할 수 없는 글자 \"%1\"(U+%2)가 있습니다 "
                                    "(the character cannot be stored in code page 949).")
                         .arg(character)
                         .arg(character.toUcs4().value(0), 4, 16, QLatin1Char('0')));
}

} // namespace

QByteArray toCp949(const QString& text) {
    IconvConverter converter("CP949", "UTF-8");
    return converter.convert(text.toUtf8(), [](const char* rest, size_t size, QByteArray&) -> size_t {
        throwUnencodable(QString::fromUtf8(rest, static_cast<qsizetype>(std::min<size_t>(size, 4))));
    });
}

QString fromCp949(const QByteArray& bytes) {
    IconvConverter converter("UTF-8", "CP949");
    const QByteArray utf8 = converter.convert(bytes, [](const char*, size_t, QByteArray& output) -> size_t {
        output.append("\xEF\xBF\xBD"); // U+FFFD
        return 1;
    });
    return QString::fromUtf8(utf8);
}

} // namespace app
