#pragma once
// The program's main window: header strip, the fax / history / registration tabs and the status
// bar. Controls are reached through ui() under their form names (ui()->eID, ui()->btSend). The
// handlers of each feature are members named after control and event; the sending handler lives
// in Main_Prg_Send.cpp, the send tab's document and print jobs in Main_Prg_Document.cpp, the
// history tab's in Main_Prg_History.cpp, the member tab's buttons in Main_Prg_Member.cpp, the
// others in Main_Prg.cpp.

#include "printer/SpoolJob.h"
#include "shell/ClientSettings.h"
#include "shell/CommandLine.h"
#include "shell/SendOutcome.h"
#include "ui/FieldColumnsModel.h"
#include "ui/SendReports.h"
#include "ui_Main_Prg.h"

#include <QDate>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QTableView;
class TDM1;
struct MemberFormContext;

namespace shell {
class TerminationRequest;
}

namespace faxui {
class ListExportJob;
class RecentFaxNumbers;
class PrintJobList;
class SendDocument;
struct DocumentInspection;
struct ExportResult;
} // namespace faxui

// What the window works with; the program entry builds it, tests build their own.
struct MainFormContext {
    TDM1& dm1;                              // the queries
    shell::TerminationRequest& termination; // the program's termination request
    shell::CommandLine commandLine;         // the program's own command line
    shell::ClientSettings settings;
    shell::ClientFolders folders;                                    // where qv_fax_config.txt lives
    faxui::DocumentOpener openDocument = &QDesktopServices::openUrl; // the viewer of the send reports
};

class TMain_Form : public QWidget {
    Q_OBJECT

public:
    // Builds the window; the creation steps are FormCreate's, which the program entry runs next.
    explicit TMain_Form(MainFormContext context, QWidget* parent = nullptr);
    ~TMain_Form() override;

    const MainFormContext& context() const { return m_context; }
    Ui::TMain_Form* ui() const { return m_ui.get(); }
    // The folder button at the right end of eFile.
    QAction* eFileButton() const { return m_eFileButton; }
    // The column set shown by one of the three grids (RzDBGrid4, RzDBGrid2, RzDBGrid3); attach the
    // query's result model with setSourceModel().
    faxui::FieldColumnsModel& gridColumns(const QTableView& grid);
    // The lines of the auto-login file as last read or written.
    const QStringList& configLines() const { return m_configLines; }

    // Starts the update check of FormCreate's first step with the upgrade information file's
    // address and the program's version; it must not wait for the check. Until one is set the
    // first step does nothing.
    using AutoUpgradeStarter = std::function<void(const QUrl& infoUrl, const QString& programVersion)>;
    void setAutoUpgradeStarter(AutoUpgradeStarter starter) { m_startAutoUpgrade = std::move(starter); }

    // The creation steps: update check, auto-login, today's period, the settings row, the
    // creation-time service gate, the gateway bind and a command-line send. An error ends them at
    // the step that raised it and goes to the caller.
    void FormCreate();
    // Each time the window becomes visible (a window shown minimized: when first restored): the
    // settings row again and the show-time service gate.
    void FormShow();

    void Close_ButtonClick();
    void eFileButtonClick();
    void btSendClick();
    // How the last run of btSendClick went (before any: not sent, with the reason the creation
    // steps give); a command-line start's exit status comes from it.
    const shell::SendOutcome& lastSend() const { return m_lastSend; }
    void btpayClick();
    void Login_ckClick();
    // Loads the list of the shown sheet of PC_List for the period and the member; runs on
    // Ok_Button and on every change of sheet.
    void Ok_ButtonClick();
    // Exports the shown list to a spreadsheet file the member chooses; the file is written on a
    // thread of its own while a progress dialog shows, and the end is reported in a box.
    void AdvGlowButton4Click();
    // The export that is running, or nullptr.
    faxui::ListExportJob* runningExport() const { return m_runningExport; }
    // The transmission report of the send row chosen in RzDBGrid4: opened (btReport, and the
    // grid's context menu), or saved where the member chooses (the context menu).
    void btReportClick();
    void saveReportClick();
    void RzDBGrid4ContextPopup(const QPoint& position);
    // Writes, opens and saves the transmission reports of the history and of a send just made.
    faxui::SendReports& sendReports() const { return *m_sendReports; }
    // The registration window, empty (new member) or with the logged-in member's row (profile).
    void bt_NewGoGaekClick();
    void AdvGlowButton2Click();

    // The first filter of the attachment dialog.
    static const QString kPictureFilter;
    // All of the dialog's filters: the pictures first, then PDF and TIFF, then every kind faxed.
    static const QString kAttachmentFilters;

    // The document on the send tab (Main_Prg_Document.cpp). The file in eFile is looked at in the
    // background whenever it changes; lbDocument shows its kind and pages or why it cannot be
    // faxed. The send handler asks sendDocument().inspectNow(eFile) for the pages it charges.
    faxui::SendDocument& sendDocument() const { return *m_sendDocument; }
    // Puts the file on the send tab (shown, eFile, looked at at once) and the focus in eFax.
    void openDocument(const QString& path);
    // The pages of the file in eFile as they will be transmitted, or a box saying why there are none.
    void btPreviewClick();
    // Watches the member's spool folder (printer::SpoolWatcher::folderOfCurrentUser()) and lists its
    // jobs in cbPrintJobs: a job that arrives is opened with its number in eFax.
    void watchPrintJobs(const QString& folder, std::chrono::milliseconds rescanEvery = std::chrono::seconds(2));
    // The print jobs listed, or nullptr before watchPrintJobs.
    faxui::PrintJobList* printJobs() const { return m_printJobs; }
    // For the send handler, after a send the gateway accepted and that was charged, with the file it
    // sent (eFile): a print job whose PDF that is leaves the spool and the list. Any other file is
    // left alone.
    void sendSucceededFor(const QString& file);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The texts and the date format that come from the program's settings.
    void showSettings();
    void restoreAutoLogin();
    bool readSettingsRow();
    void applyServiceGate(bool (*stops)(int level));
    void bindGateway();
    void sendFromCommandLine();
    // The member of eID and ePW: GoQ holds `fields` of the member's row, or none; closed when the
    // lookup failed. The balance lookup of btpayClick takes G_PAY.
    void lookUpMember(const QString& fields);
    void lookUpBalance() { lookUpMember(QStringLiteral("G_PAY")); }
    void reportExport(const faxui::ExportResult& result, const QString& target);
    // The report of the send row chosen in RzDBGrid4 and the file it sent; none chosen: a box, nullopt.
    struct ChosenSend;
    std::optional<ChosenSend> chosenSend();
    // The folder a save proposes: the last export's or report's, else the documents folder.
    QString saveFolder() const;
    MemberFormContext memberFormContext();
    // The send tab's document and print jobs (Main_Prg_Document.cpp).
    void setUpSendDocument();
    void openFileOfCommandLine();
    void loadAttachment(const QString& path);
    void showInspecting();
    void showInspection(const faxui::DocumentInspection& inspection);
    void showDocumentText(const QString& text, const char* state);
    void openPrintJob(const printer::SpoolJob& job);
    void forgetRemovedPrintJob(const printer::SpoolJob& job);

    MainFormContext m_context;
    std::unique_ptr<Ui::TMain_Form> m_ui;
    QAction* m_eFileButton = nullptr;
    faxui::FieldColumnsModel* m_sendHistoryColumns = nullptr;
    faxui::FieldColumnsModel* m_sendSummaryColumns = nullptr;
    faxui::FieldColumnsModel* m_depositColumns = nullptr;
    QStringList m_configLines;
    AutoUpgradeStarter m_startAutoUpgrade;
    bool m_showPendingRestore = false;
    shell::SendOutcome m_lastSend;
    // The member's recent fax numbers, offered in eFax once the member is known.
    std::unique_ptr<faxui::RecentFaxNumbers> m_recentFaxNumbers;
    // The period each list of PC_List was last loaded for (for the export's proposed file name).
    struct LoadedPeriod {
        QDate first, last;
    };
    std::array<std::optional<LoadedPeriod>, 3> m_loadedPeriods;
    QString m_exportFolder; // where the last export or saved report went; the next proposes the same
    faxui::ListExportJob* m_runningExport = nullptr;
    // The send tab's document and print jobs.
    faxui::SendDocument* m_sendDocument = nullptr;
    QTimer m_inspectTyped; // a typed path is looked at once the typing pauses
    faxui::PrintJobList* m_printJobs = nullptr;
    std::unique_ptr<faxui::SendReports> m_sendReports;
};
