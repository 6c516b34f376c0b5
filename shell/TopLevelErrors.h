#pragma once
// The top-level error report: an error that escapes an event handler ends that handler and is
// shown with the error text, the application title as caption and the error icon (through
// platform::errorReport); the program goes on.

#include <QApplication>
#include <QTranslator>
#include <functional>

namespace shell {

// Runs handler; an exception escaping it is reported (and its text kept in *errorText when
// given). False when the handler ended that way.
bool runHandler(const std::function<void()>& handler, QString* errorText = nullptr);

// The text the report shows for the exception in flight; call only inside a catch block. A text
// that is not Korean (a library's, a programming fault's) is logged under fax.shell and replaced
// by a Korean sentence.
QString currentErrorText();

// The application object: it carries the application title, and the report is the last guard
// around every Qt event it delivers.
// Handlers are better wrapped in runHandler themselves, so that the error ends only the handler
// and not the whole event that led to it.
// It also installs Qt's Korean translations, whatever the locale.
class FaxApplication final : public QApplication {
public:
    FaxApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QTranslator m_qtKorean;
};

} // namespace shell
