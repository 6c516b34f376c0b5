#pragma once
// A main window over a real faxdbd with a fresh SQLite database (the window tests' data server
// layer, DataServerWindow), the gateway library replaced by the recording double and message boxes
// recorded. The window is built without its creation handler; the command line is the test's choice.

#include "platform/dialogs/Dialogs.h"
#include "tests/gateway/RecordingGateway.h"
#include "tests/ui/DataServerWindow.h"
#include "ui/Main_Prg.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sendtest {

// The member every test starts with: G_COUNT 1, balance 15000, fax price 100.
inline const QString kMemberId = QStringLiteral("member01");
inline const QString kMemberPassword = QStringLiteral("pass01");
inline constexpr double kMemberBalance = 15000;
inline constexpr double kMemberFaxPrice = 100;

// One SF_DB row as stored.
struct SendRow {
    std::int64_t memberKey = 0;
    std::string memberId, kind, myNumber, theirNumber, memo, status;
    double smsPrice = -1, faxPrice = -1;
    bool dated = false, timed = false;
};

// The fields of the one fn_x_submit_2 call the double saw.
struct Submitted {
    std::string third, fourth, recipients, files;
    std::string recipientCount, fileCount;
};

class SendFixture : public testing::Test, protected uitest::DataServerWindow {
protected:
    SendFixture();
    ~SendFixture() override;

    // Replaces member 1's balance and fax price.
    void setMember(double balance, double faxPrice);
    void addMember(int key, const QString& id, const QString& password, double balance, double faxPrice);

    // A window over this fixture's data modules. The command line decides whether a send counts
    // as command-line sending; it does not set PageCount. The fixture's termination request
    // unless another is given.
    std::unique_ptr<TMain_Form> makeForm(const QStringList& arguments = {},
                                         shell::TerminationRequest* termination = nullptr);
    static void fill(TMain_Form& form, const QString& id, const QString& password, const QString& fax,
                     const QString& file);
    // Shows the window and waits until it is the active one (focus moves only in a shown window).
    static void showActive(TMain_Form& form);

    // The reports the window handed to the desktop's viewer, as local paths.
    const QStringList& openedReports() const { return m_opened; }

    double balance(int memberKey = 1) const;
    std::vector<SendRow> sendRows() const;
    static std::vector<Submitted> submitted();
    const std::vector<platform::RecordingDialogs::Box>& boxes() const { return m_dialogs.recorder.boxes; }
    void clearBoxes() { m_dialogs.recorder.boxes.clear(); }
    // After a send whose whole charge was the member's whole balance: either it went out, offered
    // its report and took the balance to 0, or the low-balance box refused it before the gateway
    // and nothing changed.
    void expectWholeChargeTakenOrRefused(bool sent, double balanceBefore) const;
    // A small GIF in the fixture's folder.
    QString imageFile(const QString& name = QStringLiteral("page.gif")) const;
    QString path(const QString& name) const { return m_folder.filePath(name); }
    void dropSendTable();

    platform::ScopedRecordingDialogs m_dialogs;
    QStringList m_opened;
};

} // namespace sendtest
