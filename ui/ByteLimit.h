#pragma once
// Boxes whose text goes into a sized column of the data server: the limit is in code-page-949
// bytes (cp949Size), so a box of 20 bytes takes 20 letters or 10 Korean syllables.

#include <QString>
#include <QValidator>

class QLineEdit;

namespace faxui {

// Refuses an edit (typing, a paste, an input method's commit) that would make the text longer than
// the limit. Text the program sets (setText) is not validated, so a save measures again
// (fitsByteLimit); while such a text is too long the box takes every edit (a line edit refuses
// only edits of a text that was valid), so the member can shorten it.
class ByteLimitValidator final : public QValidator {
    Q_OBJECT

public:
    ByteLimitValidator(int bytes, QObject* parent);

    int bytes() const { return m_bytes; }
    State validate(QString& input, int& position) const override;

private:
    int m_bytes;
};

// Gives the box its limit.
void limitBytes(QLineEdit& box, int bytes);
// Whether the box's text is within its limit; a box without one has none.
bool fitsByteLimit(const QLineEdit& box);
// The box's limit in bytes; 0 when it has none.
int byteLimitOf(const QLineEdit& box);
// The limit as the member is told it: "40바이트(한글 20자)".
QString byteLimitText(int bytes);

} // namespace faxui
