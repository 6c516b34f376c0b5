#include "platform/protect/Protect.h"

namespace platform {

QString protectedFormMark() {
    return QStringLiteral("PROT1:");
}

bool isProtectedForm(const QString& value) {
    return value.startsWith(protectedFormMark());
}

} // namespace platform
