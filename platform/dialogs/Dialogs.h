#pragma once
// Every message box, file dialog and the top-level error report go through this interface, so
// tests can answer in advance and see what a person would have been shown.

#include <QString>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace platform {

enum class BoxIcon { None, Information, Error, Question };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box with one OK button.
    virtual void showBox(const QString& caption, const QString& text, BoxIcon icon) = 0;
    // A modal box with the question icon and the buttons 예 and 아니요; true for 예. Dialogs that
    // have nobody to ask answer 아니요.
    virtual bool askQuestion(const QString& caption, const QString& text);
    // A modal file-open dialog; nullopt when the user cancels.
    virtual std::optional<QString> openFileName(QWidget* parent, const QString& filter) = 0;
    // A modal file-save dialog that proposes proposedPath (folder and name) and asks before it
    // replaces an existing file; nullopt when the user cancels. Dialogs that have nobody to ask
    // cancel.
    virtual std::optional<QString> saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter);
};

// The process-wide dialogs in use: the real ones unless a test installed others.
Dialogs& dialogs();
// Installs d (not owned) as the process-wide dialogs; nullptr restores the real ones.
void setDialogs(Dialogs* d);

// The caption of every plain box and of the error report: the application title, given once at
// start. Kept here rather than as Qt's application display name, which the window systems append
// to every window caption.
void setApplicationTitle(const QString& title);

// The two kinds of box of the program, and the top-level error report.
// Plain: the application title as caption, no icon.
void plainBox(const QString& text);
// Information: a caption of its own and the information icon.
void infoBox(const QString& caption, const QString& text);
// Top-level error report: the error text, the application title, the error icon.
void errorReport(const QString& text);
// A question the member answers with 예 (true) or 아니요: a caption of its own, the question icon.
bool questionBox(const QString& caption, const QString& text);

// Real message boxes and file dialogs of Qt Widgets.
class WidgetDialogs final : public Dialogs {
public:
    void showBox(const QString& caption, const QString& text, BoxIcon icon) override;
    bool askQuestion(const QString& caption, const QString& text) override;
    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter) override;
};

// Records every box (a question with the icon Question) and answers questions and file dialogs
// from queues (empty queue: 아니요, cancelled).
class RecordingDialogs final : public Dialogs {
public:
    struct Box {
        QString caption;
        QString text;
        BoxIcon icon;
        friend bool operator==(const Box&, const Box&) = default;
    };
    struct FileRequest {
        QString filter;
    };
    struct SaveRequest {
        QString proposedPath;
        QString filter;
    };

    void showBox(const QString& caption, const QString& text, BoxIcon icon) override;
    bool askQuestion(const QString& caption, const QString& text) override;
    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter) override;

    std::vector<Box> boxes;
    std::deque<bool> nextAnswers;
    std::vector<FileRequest> fileRequests;
    std::deque<std::optional<QString>> nextFileNames;
    std::vector<SaveRequest> saveRequests;
    std::deque<std::optional<QString>> nextSaveNames;
};

// Real message boxes, each with its own event loop, recorded like RecordingDialogs and answered
// with OK (a question: with the recorder's answer) at the box's first turn, as by a person who answers at once;
// whatever events are due by then are handled inside the box, as they would be under a person's eyes. File dialogs are
// answered by the recorder's queues.
class AnsweredBoxDialogs final : public Dialogs {
public:
    void showBox(const QString& caption, const QString& text, BoxIcon icon) override;
    bool askQuestion(const QString& caption, const QString& text) override;
    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter) override;

    RecordingDialogs recorder;
};

// Installs dialogs of kind D for the lifetime of a test scope.
template <class D>
class ScopedDialogs {
public:
    ScopedDialogs() { setDialogs(&installed); }
    ~ScopedDialogs() { setDialogs(nullptr); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;
    D installed;
};

// Recorded boxes, no event loop of their own.
struct ScopedRecordingDialogs : ScopedDialogs<RecordingDialogs> {
    RecordingDialogs& recorder = installed;
};

// Real boxes with their own event loops, answered at once and recorded.
struct ScopedAnsweredBoxDialogs : ScopedDialogs<AnsweredBoxDialogs> {
    RecordingDialogs& recorder = installed.recorder;
};

} // namespace platform
