#include "shell/EnterPressesFocusedButton.h"

#include <QKeyEvent>
#include <QPushButton>

namespace shell {

namespace {

bool isPlainEnter(const QKeyEvent& key) {
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
        return false;
    // The keypad's Enter carries the keypad modifier; Enter with Shift, Ctrl or Alt is left alone.
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool EnterPressesFocusedButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* const button = qobject_cast<QPushButton*>(watched);
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (!button || !button->hasFocus() || !button->isEnabled() || !isPlainEnter(key))
        return false;
    // Taken whole, so that neither the button's own Enter nor a dialog's default button answers
    // as well; a repeat of a held key presses nothing more.
    if (!key.isAutoRepeat())
        button->click();
    return true;
}

} // namespace shell
