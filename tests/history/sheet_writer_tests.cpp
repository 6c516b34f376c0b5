// The spreadsheet writer on its own: date serials and formats, whole-or-nothing files, and the read-back
// that catches a sheet the library packed short.
#include "platform/xlsx/SheetWriter.h"
#include "tests/support/TestDatabases.h"
#include "ui/ListExport.h"

#include <QString>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Checks the spreadsheet writer from outside, by the names left in a temporary folder and the
// bytes of the files there. Two table-driven tests cover the plain conversions of dates and date
// formats. The rest share a fixture that gives each test a fresh folder, the column list and a row
// filler, and they follow one order: construct a writer on a target path, fill cells and end each
// row, then commit or deliberately fail to. Listings are sorted because directory iteration has no
// fixed order, so they can be compared with literal lists.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

TEST(SpreadsheetDates, SerialsCountFromTheSpreadsheetEpochWithItsLeapDay) {
    // Serial 60 is the 29 February 1900 that spreadsheets count though it never existed, so 28
    // February is 59 and 1 March is 61. A day before serial 1, or one not in the calendar such as
    // 30 February, must give no value rather than a shifted number.
    const struct {
        int y;
        unsigned m, d;
        std::optional<double> serial;
    } cases[] = {
        {1900, 1, 1, 1},
        {1900, 2, 28, 59},
        {1900, 3, 1, 61},
        {2008, 1, 25, 39472},
        {2026, 12, 20, 46376},
        {1899, 12, 31, std::nullopt},
        {2026, 2, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_EQ(xlsx::dateSerial(c.y, c.m, c.d), c.serial);
    }
}

TEST(SpreadsheetDates, ShortDateSettingsBecomeSpreadsheetFormats) {
    // Hyphens, slashes and a lone space stay bare, while other literal text is quoted. A space
    // touching such text joins its quotes: yyyy'년' M becomes yyyy"년 "m, one quoted run. A doubled
    // apostrophe inside Qt quotes comes out as a single one.
    const struct {
        const char* qt;
        const char* sheet;
    } cases[] = {
        {"yyyy-MM-dd", "yyyy-mm-dd"},
        {"yyyy/M/d", "yyyy/m/d"},
        {"yy-MM-dd", "yy-mm-dd"},
        {"dd.MM.yyyy", "dd\".\"mm\".\"yyyy"},
        {"yyyy'년' M'월' d'일'", "yyyy\"년 \"m\"월 \"d\"일\""},
        {"ddd, d MMM yyyy", "ddd\", \"d mmm yyyy"},
        {"dd 'o''clock'", "dd\" o'clock\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qt);
        EXPECT_EQ(faxui::spreadsheetDateFormat(QString::fromUtf8(c.qt)), c.sheet);
    }
}

class SheetFiles : public testing::Test {
protected:
    testsupport::TempFolder m_folder;
    fs::path path(const char* name) const { return m_folder.path() / name; }

    // The row number in the last cell makes each row's text different, so the amount of distinct
    // text grows with the row count.
    static void writeRows(xlsx::SheetWriter& sheet, int rows) {
        for (int r = 0; r < rows; ++r) {
            sheet.text(0, "전송");
            sheet.date(1, 2026, 12, 20);
            sheet.text(2, "/home/m/문서_" + std::to_string(r) + ".jpg");
            sheet.endRow();
        }
    }
    const std::vector<xlsx::Column> m_columns{{"결과", 100}, {"전송일자", 69}, {"내용", 450}};
};

TEST_F(SheetFiles, AFileAppearsOnlyAtCommitWithTheRightsOfANewFile) {
    const fs::path target = path("list.xlsx");
    writeFile(target, "an older list");
    ::chmod(target.c_str(), 0600);
    {
        xlsx::SheetWriter sheet(target, "전송내역", m_columns, {});
        writeRows(sheet, 10);
        EXPECT_EQ(contentOf(target), "an older list");  // untouched until the end
        EXPECT_EQ(namesIn(m_folder.path()).size(), 2u); // and its temporary file beside it
        sheet.commit();
    }
    EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"list.xlsx"});
    EXPECT_TRUE(contentOf(target).starts_with("PK"));

    // A file created here gets its rights from the process's umask, so the comparison holds under
    // whatever umask the tests run with. The older list was set to 0600 to show whether its rights
    // were carried over.
    writeFile(path("fresh"), "");
    struct stat replaced {
    }, fresh{};
    ASSERT_EQ(::stat(target.c_str(), &replaced), 0);
    ASSERT_EQ(::stat(path("fresh").c_str(), &fresh), 0);
    EXPECT_EQ(replaced.st_mode & 0777, fresh.st_mode & 0777);
}

TEST_F(SheetFiles, AnUncommittedOrFailedWriteLeavesTheFolderAsItWas) {
    writeFile(path("keep.txt"), "x");
    {
        // No commit follows: leaving this scope destroys the writer, and that alone has to remove
        // the temporary file.
        xlsx::SheetWriter sheet(path("dropped.xlsx"), "전송내역", m_columns, {});
        writeRows(sheet, 100);
    }
    EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"keep.txt"});

    // A file cannot be renamed over a folder, so this write has to fail. The writer is destroyed
    // before the handler runs, hence the listing afterwards also covers cleanup on an exception.
    fs::create_directory(path("taken.xlsx"));
    writeFile(path("taken.xlsx") / "inside", "y");
    try {
        xlsx::SheetWriter sheet(path("taken.xlsx"), "전송내역", m_columns, {});
        writeRows(sheet, 100);
        sheet.commit();
        ADD_FAILURE() << "a file replaced a folder";
    } catch (const xlsx::WriteError& e) {
        EXPECT_EQ(e.failure(), xlsx::WriteFailure::Other);
    }
    EXPECT_EQ(namesIn(m_folder.path()), (std::vector<std::string>{"keep.txt", "taken.xlsx"}));

    try {
        // The constructor itself must throw here, before a single row is written.
        xlsx::SheetWriter sheet(path("gone") / "list.xlsx", "전송내역", m_columns, {});
        ADD_FAILURE() << "a file was started in a missing folder";
    } catch (const xlsx::WriteError& e) {
        EXPECT_EQ(e.failure(), xlsx::WriteFailure::FolderMissing);
    }
}

// A writer told to stop at any step of the final write, the last one just before the rename, leaves
// the folder as it was: the older file under the name, and no temporary file.
TEST_F(SheetFiles, AWriteStoppedAtAnyStepOfTheFinalWriteLeavesTheFolderAsItWas) {
    const fs::path target = path("list.xlsx");
    writeFile(target, "an older list");
    for (const xlsx::CommitStep stopAt :
         {xlsx::CommitStep::Packed, xlsx::CommitStep::Checked, xlsx::CommitStep::Flushed}) {
        SCOPED_TRACE(static_cast<int>(stopAt));
        std::vector<xlsx::CommitStep> asked;
        xlsx::SheetWriter sheet(target, "전송내역", m_columns, {});
        writeRows(sheet, 100);
        // Refusing a step makes commit return false instead of throwing.
        EXPECT_FALSE(sheet.commit([&](xlsx::CommitStep step) {
            asked.push_back(step);
            return step != stopAt;
        }));
        // The refused step must be the last one asked about: stopping at Checked means Packed,
        // Checked and nothing more.
        EXPECT_EQ(asked.back(), stopAt);
        // The writer is still alive at this point, so the stopped commit must have removed the
        // temporary file itself, without waiting for the destructor.
        EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"list.xlsx"});
        EXPECT_EQ(contentOf(target), "an older list");
    }
    std::vector<xlsx::CommitStep> asked;
    xlsx::SheetWriter sheet(target, "전송내역", m_columns, {});
    writeRows(sheet, 100);
    EXPECT_TRUE(sheet.commit([&](xlsx::CommitStep step) {
        asked.push_back(step);
        return true;
    }));
    EXPECT_EQ(asked, (std::vector<xlsx::CommitStep>{xlsx::CommitStep::Packed, xlsx::CommitStep::Checked,
                                                    xlsx::CommitStep::Flushed}));
    EXPECT_TRUE(contentOf(target).starts_with("PK"));
}

// Under a file-size limit the library's staging files stop short while the packed file stays
// small; without the read-back the short sheet would be kept as if it were whole.
TEST_F(SheetFiles, ASheetPackedShortIsRefusedAsOutOfSpace) {
    writeFile(path("list.xlsx"), "an older list");
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The third
    // column's text alone comes to about 470 KB for 20000 rows, far above these 64 KiB.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Keeps the outcome until the limit is lifted, so the checks run under normal conditions. It
    // stays empty if nothing is thrown, which fails the comparison with DiskFull.
    std::optional<xlsx::WriteFailure> failure;
    try {
        xlsx::SheetWriter sheet(path("list.xlsx"), "전송내역", m_columns, {});
        writeRows(sheet, 20000);
        sheet.commit();
    } catch (const xlsx::WriteError& e) {
        failure = e.failure();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(failure, xlsx::WriteFailure::DiskFull);
    EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"list.xlsx"});
    EXPECT_EQ(contentOf(path("list.xlsx")), "an older list");
}

// Rows with no cell at all leave no row in the sheet: the read-back must not take them for a loss.
TEST_F(SheetFiles, RowsWithoutCellsAreNoLoss) {
    xlsx::SheetWriter sheet(path("sparse.xlsx"), "전송내역", m_columns, {});
    for (int r = 0; r < 50; ++r) {
        // Rows 0, 3, up to 48 get a number: 17 of the 50 hold a cell, and the last row is among
        // the empty ones. A read-back expecting one stored row per endRow call would miss 33 and
        // refuse a whole file.
        if (r % 3 == 0)
            sheet.number(1, r, {});
        sheet.endRow();
    }
    EXPECT_NO_THROW(sheet.commit());
    EXPECT_TRUE(fs::exists(path("sparse.xlsx")));
}

} // namespace
