#pragma once
// The pages of a document as faxrender makes them, for the page preview: each page asked for is
// rendered in a child process into a PNG of a temporary folder, read back and the file removed.
// One page is rendered at a time; requests wait their turn in the order they came.

#include "document/FaxRenderProcess.h"
#include "report/PageSource.h"

#include <QString>
#include <QTemporaryDir>
#include <deque>

namespace faxui {

class RenderedPageSource final : public report::PageSource {
    Q_OBJECT
public:
    // `pages`: the document's page count, as an inspection found it.
    RenderedPageSource(QString file, int pages, const QString& renderProgram, QObject* parent = nullptr);

    int pageCount() const override { return m_pages; }
    void requestPage(int index) override;

private:
    void renderNext();
    void take(const document::FaxRenderOutcome& outcome);
    QString pngFile(int index) const;

    QString m_file;
    int m_pages;
    QTemporaryDir m_folder;
    document::FaxRenderProcess m_render;
    std::deque<int> m_waiting;
    int m_rendering = -1; // the page the child draws, or -1
};

} // namespace faxui
