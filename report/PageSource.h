#pragma once
// The pages of a fax as a preview asks for them: how many there are, and one page at a time. The
// answer may take a while (a renderer in a child process draws it), so a request returns at once and
// the page, or the reason it could not be made, arrives later as a signal on this object's thread.

#include <QImage>
#include <QObject>
#include <QString>

namespace report {

class PageSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int pageCount() const = 0;
    // Asks for page `index` (from 0). Every request is answered once, by pageReady or pageFailed with
    // the same index, never from inside this call; requests may overlap and their answers may come
    // in any order.
    virtual void requestPage(int index) = 0;

signals:
    // The page as it will be transmitted, with its resolution set (see FaxPage.h).
    void pageReady(int index, const QImage& page);
    // The page could not be made; `reason` is Korean and meant for the member.
    void pageFailed(int index, const QString& reason);
};

} // namespace report
