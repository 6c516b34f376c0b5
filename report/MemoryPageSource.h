#pragma once
// Pages held in memory: each is an image or the reason it could not be made. Answers come from the
// event loop, as a renderer's would.

#include "report/PageSource.h"

#include <variant>
#include <vector>

namespace report {

class MemoryPageSource final : public PageSource {
    Q_OBJECT

public:
    using Page = std::variant<QImage, QString>; // the page, or the Korean reason it failed

    explicit MemoryPageSource(std::vector<Page> pages, QObject* parent = nullptr);

    int pageCount() const override;
    void requestPage(int index) override;

    // Said for a page that the source does not have.
    static const QString kNoSuchPage;

private:
    std::vector<Page> m_pages;
};

} // namespace report
