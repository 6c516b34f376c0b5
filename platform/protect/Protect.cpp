#include "platform/protect/Protect.h"

#include "platform/protect/ProtectLog.h"

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcProtect, "fax.protect")

namespace platform {

namespace {

bool isBase64Character(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// Base64 text of at least the given length: the alphabet, then at most two '='.
bool isLongBase64(QStringView text, qsizetype atLeast) {
    qsizetype end = text.size();
    for (int pad = 0; pad < 2 && end > 0 && text.at(end - 1) == u'='; ++pad)
        --end;
    if (text.size() < atLeast)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        if (!isBase64Character(text.at(i)))
            return false;
    }
    return true;
}

// The base64 text of a protected value holds at least a nonce and a tag (40 bytes, 56
// characters); a few of them may have been swallowed by a damaged mark.
constexpr qsizetype kShortestDamagedBody = 48;
// The mark and what a damaged mark can leave: its six characters, give or take two.
constexpr qsizetype kLongestDamagedMark = 8;

// Changes, drops and additions that turn a into b (both a few characters long).
qsizetype editDistance(QStringView a, QStringView b) {
    std::vector<qsizetype> row(static_cast<std::size_t>(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[static_cast<std::size_t>(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[static_cast<std::size_t>(j)];
            const qsizetype changed = diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            row[static_cast<std::size_t>(j)] = std::min({changed, above + 1, row[static_cast<std::size_t>(j - 1)] + 1});
            diagonal = above;
        }
    }
    return row.back();
}

// The value is the mark cut short (a truncated file), or begins with the mark with one character
// changed, dropped or added, whatever is left of the body behind it.
bool hasDamagedMark(const QString& value) {
    const QString mark = protectedFormMark();
    if (!value.isEmpty() && mark.startsWith(value))
        return true;
    for (qsizetype length = mark.size() - 1; length <= mark.size() + 1 && length <= value.size(); ++length) {
        if (editDistance(QStringView(value).left(length), mark) <= 1)
            return true;
    }
    return false;
}

} // namespace

QString protectedFormMark() {
    return QStringLiteral("PROT1:");
}

bool isProtectedForm(const QString& value) {
    return value.startsWith(protectedFormMark());
}

bool looksProtected(const QString& value) {
    if (isProtectedForm(value) || hasDamagedMark(value))
        return true;
    for (qsizetype markLength = 0; markLength <= kLongestDamagedMark && markLength < value.size(); ++markLength) {
        if (isLongBase64(QStringView(value).mid(markLength), kShortestDamagedBody))
            return true;
    }
    return false;
}

} // namespace platform
