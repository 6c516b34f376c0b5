/*
 * Turns a command line into one of three jobs and its outcome into answer lines and an exit code.
 * runFaxRender picks the job by its first word and the number of arguments, and the jobs report
 * failure by throwing: DocumentRefused becomes a "refused" line, std::invalid_argument the usage
 * text. "done" is written only when neither was thrown, so a reader can tell a finished run from
 * one that broke off.
 */
#include "document/FaxRenderCommand.h"

#include "document/DocumentProblem.h"
#include "document/FaxFile.h"
#include "document/FaxPage.h"

#include <QImageWriter>
#include <QSaveFile>

namespace document {
namespace {

void info(const QStringList& files, QTextStream& out) {
    for (const QString& file : files) {
        const auto document = openDocument(file);
        out << "kind " << kindName(document->kind()).data() << "\npages " << document->pageCount() << '\n';
    }
}

void fax(const QStringList& files, const QString& target, QTextStream& out) {
    const Documents documents = openFaxDocuments(files);
    // The total goes out before the first page so that a reader can show progress against it.
    // Qt::endl also flushes; with a plain '\n' the lines could sit in the stream's buffer while
    // pages render.
    out << "pages " << totalPages(documents) << Qt::endl;
    writeFaxFile(documents, target, [&](int page, int) { out << "page " << page << Qt::endl; });
}

void page(const QString& file, int number, const QString& target) {
    const auto document = openDocument(file);
    if (number < 1 || number > document->pageCount()) {
        throw std::invalid_argument("no page " + std::to_string(number));
    }
    // QSaveFile replaces the target only in commit(). If rendering throws or the PNG cannot be
    // written, the unfinished data is dropped and an older file of that name stays.
    QSaveFile png(target);
    if (!png.open(QIODevice::WriteOnly) || !QImageWriter(&png, "png").write(renderFaxPage(*document, number - 1)) ||
        !png.commit()) {
        throw DocumentRefused(DocumentProblem::CannotWriteOutput,
                              target.toStdString() + ": " + png.errorString().toStdString());
    }
}

int usage(QTextStream& err) {
    err << "usage: faxrender info FILE... | fax FILE... OUT.tiff | page FILE N OUT.png\n";
    return faxRenderUsage;
}

} // namespace

int runFaxRender(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    try {
        if (command == QLatin1String("info") && !rest.isEmpty()) {
            info(rest, out);
        } else if (command == QLatin1String("fax") && rest.size() >= 2) {
            // The last argument is the output: "fax a.pdf b.jpg out.tiff" gives two files and the
            // target out.tiff.
            fax(rest.first(rest.size() - 1), rest.last(), out);
        } else if (command == QLatin1String("page") && rest.size() == 3) {
            bool isNumber = false;
            const int number = rest[1].toInt(&isNumber);
            if (!isNumber) {
                return usage(err);
            }
            page(rest[0], number, rest[2]);
        } else {
            return usage(err);
        }
    } catch (const DocumentRefused& refused) {
        err << "faxrender: " << problemMessage(refused.problem()) << " (" << refused.what() << ")\n";
        out << "refused " << problemName(refused.problem()).data() << '\n';
        return faxRenderRefused;
    } catch (const std::invalid_argument& wrong) {
        err << "faxrender: " << wrong.what() << '\n';
        return usage(err);
    }
    out << "done\n";
    return 0;
}

} // namespace document
