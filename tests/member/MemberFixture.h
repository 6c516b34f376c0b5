#pragma once
// The registration window over a real faxdbd with a fresh SQLite database: the send fixture's
// settings row and member 1 (member01 / pass01, balance 15000), the member counter at 1, a starting
// balance of 3000 for new members and the settings row loaded into SVQ1 as start-up loads it.
//
// Two ways to run the window: built directly (shown, not modal) for the checks of one handler,
// with boxes recorded; or opened modally by the main window's buttons, with real message boxes
// answered as they appear (ModalRun).

#include "platform/dialogs/Dialogs.h"
#include "tests/send/SendFixture.h"
#include "ui/Member_Prg.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace membertest {

using Box = platform::RecordingDialogs::Box;

inline constexpr double kStartingBalance = 3000;
inline constexpr double kSmsPrice = 20;
inline constexpr double kFaxPrice = 100;

// What the six boxes hold.
struct MemberData {
    QString id, password, confirmation, name, mobile, email;
};

// One GOGAEK row as stored; numbers as doubles, texts as UTF-8 (the password as the server stores
// it, hashed: see passwordOf).
struct MemberRow {
    double number = -1;
    std::string id, storedPassword, name, mobile, email;
    double balance = -1, smsPrice = -1, faxPrice = -1;
    bool dated = false;
};

class MemberFixture : public sendtest::SendFixture {
protected:
    MemberFixture();

    // (Re)loads the settings row into SVQ1, as start-up does.
    void loadSettings();
    void setSettingsRow(const std::string& assignments); // "M_SEVICE_SMS_PAY = 5000, ..."

    // A registration window of this fixture's queries, shown and active, empty (new-member mode).
    std::unique_ptr<TMember_Form> openForm();
    static void fill(TMember_Form& form, const MemberData& data);

    std::vector<MemberRow> memberRows(const QString& id) const;
    // Whether the member's stored password is this one.
    bool storedPasswordIs(const QString& id, const QString& password) const;
    int memberCount() const;
    double counter() const;

    // Every login handed back by a save of a window from openForm().
    std::vector<std::pair<QString, QString>> m_savedLogins;
};

// Runs open(), which shows the registration window modally from the main window, and script(window)
// inside the window's own event loop once it is shown. Real message boxes are used; each is
// recorded and answered with OK as it appears. A window that would not close is closed after a long
// wait, and the run then fails.
struct ModalOutcome {
    bool opened = false;
    bool closedByItself = true;
    std::vector<Box> boxes;
};
ModalOutcome runModal(const std::function<void()>& open, const std::function<void(TMember_Form&)>& script);
// Waits (bounded) until window is the active window, as after a box over it was answered.
bool waitUntilActive(QWidget& window);

} // namespace membertest

namespace platform {
// Found by argument-dependent lookup in failure messages.
void PrintTo(const RecordingDialogs::Box& b, std::ostream* os);
} // namespace platform
