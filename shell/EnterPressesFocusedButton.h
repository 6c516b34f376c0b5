#pragma once
// Enter, the main keyboard's or the keypad's, presses the push button that has the focus, in every
// window of the program, as Space does: members come from a desktop where it did.

#include <QObject>

namespace shell {

// An application-wide event filter. Only a key press on the focused push button itself is taken;
// Enter in a line edit, a date box, a grid or a check box stays theirs. In a dialog the focused
// button is pressed, not the dialog's default button. A held Enter presses once.
class EnterPressesFocusedButton final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace shell
