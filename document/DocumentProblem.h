#pragma once
// Why a document cannot become fax pages. Each problem has a stable ASCII name, which the
// faxrender program prints and its caller reads back, and one Korean message for the member.

#include <QString>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace document {

enum class DocumentProblem {
    Unreadable,        // the file cannot be opened or read
    UnknownContent,    // neither PDF, TIFF, BMP, JPG nor GIF, whatever the name says
    ContentNotAsNamed, // named .pdf, .jpg, ... but the content is none of the five kinds
    DamagedPicture,    // starts like a picture but does not decode
    DamagedDocument,   // a PDF or TIFF that cannot be read or rendered, or holds no page
    PasswordProtected, // a PDF that needs a password to be opened
    TooManyPages,      // more than maxFaxPages
    PageTooLarge,      // a page larger than A3
    PictureTooLarge,   // more than maxPictureMegapixels
    CannotWriteOutput, // the fax file or preview cannot be written
    RendererMissing,   // faxrender cannot be started
    RendererCrashed,   // faxrender ended abnormally
    RendererTimedOut,  // faxrender ran past its time limit and was stopped
};

std::string_view problemName(DocumentProblem problem);
std::optional<DocumentProblem> problemFromName(std::string_view name);
QString problemMessage(DocumentProblem problem);

// Thrown by the reading and rendering code; what() is the technical detail (English, for logs).
class DocumentRefused : public std::runtime_error {
public:
    DocumentRefused(DocumentProblem problem, const std::string& detail);
    DocumentProblem problem() const { return m_problem; }

private:
    DocumentProblem m_problem;
};

} // namespace document
