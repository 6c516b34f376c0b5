#pragma once
// A main window over a real faxdbd on either backend (the window tests' data server layer,
// DataServerWindow), with a fixed set of send and deposit rows around December 2026 and recorded
// message boxes. The window is built without its creation
// handler: the tests set the login and the period themselves.

#include "platform/dialogs/Dialogs.h"
#include "tests/ui/DataServerWindow.h"
#include "ui/Main_Prg.h"

#include <QDate>
#include <QStringList>
#include <memory>
#include <string>

class QTableView;

namespace historytest {

struct Send {
    const char* member;
    const char* kind;
    const char* date;
    const char* time;
    const char* to;
    const char* memo;
    const char* status;
    double price;
};

struct Deposit {
    const char* member;
    const char* date;
    const char* time;
    const char* kind;
    double amount;
};

// The window and its data server. Members: member01 / pass01 and o'brien / pw'1 (quotes in both).
class HistoryWindow : private uitest::DataServerWindow {
public:
    explicit HistoryWindow(testsupport::Backend backend, shell::ClientSettings settings = {});
    ~HistoryWindow();

    void addSend(const Send& row);
    void addDeposit(const Deposit& row);
    // Adds `count` sent faxes of member01 on 2026-12-15 at one-second steps from midnight.
    void addManySends(int count);
    // Drops a table behind the server's back: its next statement on it is refused.
    void dropTable(const char* table);

    void login(const QString& id, const QString& password) const;
    void setPeriod(QDate first, QDate last) const;
    // Shows a sheet of PC_List the way a click on its tab does (and so loads it).
    void showSheet(int index) const;
    void clickOk() const;
    // Loads a sheet as a member would: a click on its tab, or on Ok_Button when it is shown already.
    void load(int sheet) const;
    void clickExport() const;
    void clickReport() const;
    // Chooses a row of the send history as a click on it does.
    void chooseSendRow(int row) const;

    // The reports handed to the desktop's viewer, as local paths; while the viewer is missing
    // (setViewerPresent(false)) they are refused.
    const QStringList& openedReports() const { return m_opened; }
    void setViewerPresent(bool present) { m_viewerPresent = present; }

    TMain_Form& form() const { return *m_form; }
    TDM1& dm1() { return m_window.dm1; }
    QTableView& grid(int sheet) const;
    // The text a grid paints in one of its cells.
    QString shownText(int sheet, int row, int column) const;
    // The rows a grid shows, each as its shown cells joined with " | ".
    QStringList shownRows(int sheet) const;
    platform::RecordingDialogs& dialogs() { return m_dialogs.recorder; }
    std::filesystem::path folder() const { return m_folder.path().toStdString(); }

private:
    platform::ScopedRecordingDialogs m_dialogs;
    QStringList m_opened;
    bool m_viewerPresent = true;
    std::unique_ptr<TMain_Form> m_form;
};

// The rows every HistoryWindow starts with.
inline constexpr Send kSends[] = {
    {"member01", "FAX", "2026-12-19", "09:00:00", "02-111-1111", "/home/m/a.jpg", "전송", 100},
    {"member01", "FAX", "2026-12-19", "15:30:00", "02-222-2222", "/home/m/b.gif", "전송", 100},
    {"member01", "FAX", "2026-12-20", "08:00:00", "02-333-3333", "/home/m/waiting.jpg", "대기", 100},
    {"member01", "FAX", "2026-12-20", "10:00:00", "031-444-4444", "/home/m/failed.bmp", "실패", 100},
    {"member01", "FAX", "2026-12-20", "11:00:00", "051-555-5555", "/home/m/견적서.jpg", "전송", 120.5},
    {"member01", "SMS", "2026-12-20", "12:00:00", "010-666-6666", "text message", "전송", 20},
    {"member01", "FAX", "2026-12-21", "09:00:00", "02-777-7777", "/home/m/later.jpg", "전송", 100},
    {"member01", "FAX", "2026-11-30", "09:00:00", "02-888-8888", "/home/m/earlier.jpg", "전송", 100},
    {"member02", "FAX", "2026-12-19", "10:00:00", "02-999-9999", "/home/x/other.jpg", "전송", 100},
    {"o'brien", "FAX", "2026-12-19", "13:00:00", "02-123-4567", "/home/o/quote's.jpg", "전송", 100},
};

inline constexpr Deposit kDeposits[] = {
    {"member01", "2026-12-01", "10:00:00", "입금", 10000}, {"member01", "2026-12-05", "09:00:00", "카드", 1234.5},
    {"member01", "2026-12-05", "17:00:00", "입금", 0.5},   {"member01", "2026-12-10", "08:00:00", "입금", 1500},
    {"member01", "2026-11-30", "08:00:00", "입금", 7000},  {"member02", "2026-12-05", "09:00:00", "입금", 9000},
};

} // namespace historytest
