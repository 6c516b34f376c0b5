/*
 * Converts between QString and code page 949 by way of UTF-8, the form the codec takes and gives.
 * Both directions are all or nothing: one character or byte sequence that cannot be converted
 * makes the whole result nullopt. The size function builds on the conversion and falls back to
 * single characters when it fails.
 */
#include "cp949/Cp949.h"

#include "cp949/Cp949Codec.h"

#include <QList>

std::optional<QByteArray> toCp949(const QString& text) {
    if (!text.isValidUtf16()) {
        return std::nullopt; // toUtf8() would quietly turn a lone surrogate into '?'
    }
    const QByteArray utf8 = text.toUtf8();
    const auto bytes = cp949::fromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!bytes) {
        return std::nullopt;
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

std::optional<QString> fromCp949(const QByteArray& bytes) {
    const auto utf8 = cp949::toUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!utf8) {
        return std::nullopt;
    }
    return QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size()));
}

qsizetype cp949Size(const QString& text) {
    if (const auto bytes = toCp949(text))
        return bytes->size();
    // Some character is not in the code page: measure each on its own.
    qsizetype size = 0;
    // Goes by code points, not UTF-16 units, so a surrogate pair counts once: "A가😀" fails as a
    // whole and then measures 1 + 2 + 2 = 5.
    for (const uint ucs4 : text.toUcs4()) {
        const char32_t codePoint = ucs4;
        const auto one = toCp949(QString::fromUcs4(&codePoint, 1));
        size += one ? one->size() : 2;
    }
    return size;
}
