#include "shell/TopLevelErrors.h"

#include "platform/dialogs/Dialogs.h"
#include "shell/ClientSettings.h"
#include "shell/EnterPressesFocusedButton.h"
#include "shell/ShellLog.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>

namespace shell {

namespace {

// Our own errors speak Korean to the member. A text without a Hangul syllable comes from a
// library or a programming fault: it goes to the log, and the member gets a sentence instead.
bool speaksKorean(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

const QString kUnexpectedError = QStringLiteral("프로그램에 예기치 않은 오류가 생겨 이 작업을 마치지 못했습니다. "
                                                "프로그램을 다시 실행하시고, 계속되면 고객지원센터에 문의하시기 "
                                                "바랍니다.");

} // namespace

QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        if (speaksKorean(text))
            return text;
        qCWarning(lcShell).noquote() << "error without a text for the member:" << text;
    } catch (...) {
        qCWarning(lcShell) << "error of an unknown kind";
    }
    return kUnexpectedError;
}

bool runHandler(const std::function<void()>& handler, QString* errorText) {
    try {
        handler();
        return true;
    } catch (...) {
        const QString text = currentErrorText();
        if (errorText)
            *errorText = text;
        platform::errorReport(text);
        return false;
    }
}

FaxApplication::FaxApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    // Set before any window exists: the caption of every plain box and of the error report.
    platform::setApplicationTitle(applicationTitle());
    installEventFilter(new EnterPressesFocusedButton(this));
    // Qt's own texts (standard buttons, the file dialog, edit menus) in Korean, whatever the
    // user's locale: every text a member sees is Korean.
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (m_qtKorean.load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
                        translations))
        installTranslator(&m_qtKorean);
    else
        qCWarning(lcShell).noquote() << "Qt's Korean texts (qtbase_ko.qm) are missing in" << translations
                                     << "- install qt6-translations-l10n";
    // Dates, month and weekday names and file types in Korean, whatever the user's locale.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
}

bool FaxApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        platform::errorReport(currentErrorText());
        return false;
    }
}

} // namespace shell
