/*
 * Puts argument lists through shell::CommandLine and compares what they are taken for: a send, a
 * switch or a file to open. Most checks are table rows, each run on a newly built object and
 * traced by its arguments. An unusable page count is thrown as a ShellError by pageCount() and not
 * by the constructor, so the fax number and file are compared even in rows that expect an error. A
 * last table checks at which levels the service gate stops the program at creation and at show.
 */
#include "shell/CommandLine.h"
#include "shell/ServiceGate.h"
#include "shell/ShellError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <variant>

namespace {

using shell::CommandLine;

// An argument of two quote characters, not an empty string. The tables treat the two differently:
// this one is dropped wherever it stands, an empty one only at the end.
QString q() {
    return QStringLiteral("\"\"");
}

// A type of its own, so that the variant below can tell an expected error from an expected count.
struct PageCountError {
    const char* says; // a part of the error text
};

// The expected answers for one argument list. A number in pageCount is compared only when sending
// is true: the 0 in the row of a switch with three more arguments is never looked at.
struct CommandLineCase {
    QStringList arguments;
    bool sending;
    QString fax;
    QString file;
    std::variant<int, PageCountError> pageCount;
};

const PageCountError missing{"페이지 수가 없습니다"};
const PageCountError notANumber{"올바른 페이지 수가 아닙니다"};
const PageCountError belowOne{"1 이상이어야"};

TEST(CommandLine, ArgumentsAndPageCount) {
    const QString q = QStringLiteral("\"\"");
    // Two rows to compare: with the quote pairs dropped, the fax number, a.jpg and 3 become the
    // three arguments and the count is 3. With empty strings in the same places nothing moves up:
    // the number is empty, the file is "0212345678", and the third argument is empty, so the count
    // is missing. Counts must fit an int: 2147483647 passes, 2147483648 is no number, and
    // -2147483649 is no number either instead of one below 1.
    const CommandLineCase cases[] = {
        {{}, false, "", "", missing},
        {{"/afterupgrade"}, false, "/afterupgrade", "", missing},
        {{"/afterupgrade", "0212345678", "a.jpg", "2"}, false, "/afterupgrade", "0212345678", 0},
        {{"02-123-4567"}, true, "02-123-4567", "", missing},
        {{"0212345678", "C:/My Files/a b.jpg"}, true, "0212345678", "C:/My Files/a b.jpg", missing},
        {{"0212345678", "a.jpg", "2"}, true, "0212345678", "a.jpg", 2},
        {{"0212345678", "a.jpg", "2", "ignored"}, true, "0212345678", "a.jpg", 2},
        {{q, "0212345678", q, "a.jpg", "3"}, true, "0212345678", "a.jpg", 3},
        // An empty argument keeps its place; only empty ones at the end are no arguments.
        {{"", "0212345678", "", "a.jpg", "3"}, true, "", "0212345678", missing},
        {{"0212345678", "", "2"}, true, "0212345678", "", 2},
        {{"", "a.jpg", "2"}, true, "", "a.jpg", 2},
        {{"0212345678", "", q, "2"}, true, "0212345678", "", 2},
        {{"0212345678", "a.jpg", ""}, true, "0212345678", "a.jpg", missing},
        {{"0212345678", "", ""}, true, "0212345678", "", missing},
        {{"", "", ""}, false, "", "", missing},
        {{""}, false, "", "", missing},
        {{q}, false, "", "", missing},
        {{"0212345678", "a.jpg", "abc"}, true, "0212345678", "a.jpg", notANumber},
        {{"0212345678", "a.jpg", "+3"}, true, "0212345678", "a.jpg", 3},
        {{"0212345678", "a.jpg", "-3"}, true, "0212345678", "a.jpg", belowOne},
        {{"0212345678", "a.jpg", "0"}, true, "0212345678", "a.jpg", belowOne},
        {{"0212345678", "a.jpg", "-0"}, true, "0212345678", "a.jpg", belowOne},
        {{"0212345678", "a.jpg", "2147483647"}, true, "0212345678", "a.jpg", INT_MAX},
        {{"0212345678", "a.jpg", "2147483648"}, true, "0212345678", "a.jpg", notANumber},
        {{"0212345678", "a.jpg", "-2147483649"}, true, "0212345678", "a.jpg", notANumber},
        {{"0212345678", "a.jpg", "007"}, true, "0212345678", "a.jpg", 7},
        {{"0212345678", "a.jpg", " 3"}, true, "0212345678", "a.jpg", notANumber},
        {{"0212345678", "a.jpg", "3.0"}, true, "0212345678", "a.jpg", notANumber},
        {{"0212345678", "a.jpg", "0x10"}, true, "0212345678", "a.jpg", notANumber},
        {{"0212345678", "a.jpg", "\u0663"}, true, "0212345678", "a.jpg", notANumber}, // an Arabic-Indic three
        {{"0212345678", "a.jpg", "+"}, true, "0212345678", "a.jpg", notANumber},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        const CommandLine line(c.arguments);
        EXPECT_EQ(line.isSending(), c.sending);
        EXPECT_EQ(line.faxNumber(), c.fax);
        EXPECT_EQ(line.file(), c.file);
        // Anything after the third argument is dropped, as with "ignored" in the table.
        EXPECT_LE(line.arguments().size(), 3);
        if (const int* count = std::get_if<int>(&c.pageCount)) {
            if (c.sending) {
                EXPECT_EQ(line.pageCount(), *count);
            }
            continue;
        }
        // ADD_FAILURE records the failure without leaving the loop, so the remaining rows still
        // run.
        try {
            const int count = line.pageCount();
            ADD_FAILURE() << "accepted as " << count;
        } catch (const shell::ShellError& e) {
            const PageCountError& expected = std::get<PageCountError>(c.pageCount);
            EXPECT_NE(std::string(e.what()).find(expected.says), std::string::npos) << e.what();
            // Only a count below 1 ends the program after its report.
            EXPECT_EQ(dynamic_cast<const shell::PageCountBelowOne*>(&e) != nullptr, expected.says == belowOne.says);
        }
    }
}

// A file manager's "faxclient %f": the only argument, the absolute path of an existing file, opens
// the window with it; a switch stays a switch and anything else keeps its old meaning.
TEST(CommandLine, TheOnlyArgumentAnExistingFileIsOpenedNotSent) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The blank and the Korean letters show that the path is taken whole.
    const QString file = folder.filePath("보고서 1.pdf");
    {
        // Left empty and closed at the end of the block: it's enough that the file exists.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Names the same existing file, so the row using it differs from the first one only in the
    // form of the path.
    const QString relative = QDir::current().relativeFilePath(file);
    const struct {
        QStringList arguments;
        // Without a value when the arguments open nothing. The last two rows show that a second
        // argument is enough for that: a path in first place is then a switch, and one in second
        // place is the file to send.
        std::optional<QString> opened;
        bool sending;
    } cases[] = {
        {{file}, file, false},
        {{file, q()}, file, false},                              // a "" after it does not count
        {{folder.path()}, std::nullopt, false},                  // a folder is a switch, as before
        {{folder.filePath("missing.pdf")}, std::nullopt, false}, // so is a path to nothing
        {{"/afterupgrade"}, std::nullopt, false},
        {{relative}, std::nullopt, true}, // not absolute: a fax number, as before
        {{file, "0212345678"}, std::nullopt, false},
        {{"0212345678", file, "2"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        const CommandLine line(c.arguments);
        EXPECT_EQ(line.fileToOpen(), c.opened);
        EXPECT_EQ(line.isSending(), c.sending);
    }
}

// The text keeps its sign, while pageCount() gives 3 for the same argument. With only two
// arguments there is no text at all, which is not the same as an empty one.
TEST(CommandLine, PageCountTextIsTheThirdArgumentAsGiven) {
    EXPECT_EQ(CommandLine({"f", "a.jpg"}).pageCountText(), std::nullopt);
    EXPECT_EQ(CommandLine({"f", "a.jpg", "+3"}).pageCountText(), QStringLiteral("+3"));
}

// Level 1 stops at creation only, 2 at show only, 3 and above at both, 0 and below at neither. The
// levels are not bit flags: 4 stops at both although its two lowest bits are clear.
TEST(ServiceGate, LevelsTable) {
    const struct {
        int level;
        bool atCreation;
        bool atShow;
    } cases[] = {
        {INT_MIN, false, false}, {-1, false, false}, {0, false, false}, {1, true, false},
        {2, false, true},        {3, true, true},    {4, true, true},   {INT_MAX, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::stopsAtCreation(c.level), c.atCreation) << c.level;
        EXPECT_EQ(shell::stopsAtShow(c.level), c.atShow) << c.level;
    }
}

} // namespace
