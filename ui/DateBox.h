#pragma once
// A date box that Tab leaves at once, like the other boxes of the windows; QDateEdit would first
// step through its day, month and year sections. The sections stay reachable with the arrow keys.

#include <QDateEdit>

namespace faxui {

class DateBox final : public QDateEdit {
    Q_OBJECT

public:
    using QDateEdit::QDateEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

} // namespace faxui
