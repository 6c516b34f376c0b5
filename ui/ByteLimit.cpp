/*
 * Measures text in code-page-949 bytes and attaches that limit to a line edit as its validator,
 * where the other functions find it again.
 */
#include "ui/ByteLimit.h"

#include "cp949/Cp949.h"

#include <QLineEdit>

namespace faxui {

ByteLimitValidator::ByteLimitValidator(int bytes, QObject* parent)
    : QValidator(parent)
    , m_bytes(bytes) {}

QValidator::State ByteLimitValidator::validate(QString& input, int&) const {
    return cp949Size(input) <= m_bytes ? Acceptable : Invalid;
}

void limitBytes(QLineEdit& box, int bytes) {
    box.setValidator(new ByteLimitValidator(bytes, &box));
}

// No validator, or one of another class, gives 0.
int byteLimitOf(const QLineEdit& box) {
    const auto* limit = qobject_cast<const ByteLimitValidator*>(box.validator());
    return limit ? limit->bytes() : 0;
}

bool fitsByteLimit(const QLineEdit& box) {
    const int bytes = byteLimitOf(box);
    return bytes == 0 || cp949Size(box.text()) <= bytes;
}

// A Korean syllable takes two bytes; an odd limit rounds down, 41 to 20.
QString byteLimitText(int bytes) {
    return QStringLiteral("%1바이트(한글 %2자)").arg(bytes).arg(bytes / 2);
}

} // namespace faxui
