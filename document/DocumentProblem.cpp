#include "document/DocumentProblem.h"

#include "document/FaxFormat.h"

#include <array>
#include <utility>

namespace document {
namespace {

constexpr std::array<std::pair<DocumentProblem, std::string_view>, 13> kNames{{
    {DocumentProblem::Unreadable, "unreadable"},
    {DocumentProblem::UnknownContent, "unknown-content"},
    {DocumentProblem::ContentNotAsNamed, "content-not-as-named"},
    {DocumentProblem::DamagedPicture, "damaged-picture"},
    {DocumentProblem::DamagedDocument, "damaged-document"},
    {DocumentProblem::PasswordProtected, "password-protected"},
    {DocumentProblem::TooManyPages, "too-many-pages"},
    {DocumentProblem::PageTooLarge, "page-too-large"},
    {DocumentProblem::PictureTooLarge, "picture-too-large"},
    {DocumentProblem::CannotWriteOutput, "cannot-write-output"},
    {DocumentProblem::RendererMissing, "renderer-missing"},
    {DocumentProblem::RendererCrashed, "renderer-crashed"},
    {DocumentProblem::RendererTimedOut, "renderer-timed-out"},
}};

} // namespace

std::string_view problemName(DocumentProblem problem) {
    for (const auto& [p, name] : kNames) {
        if (p == problem) {
            return name;
        }
    }
    return "unknown";
}

std::optional<DocumentProblem> problemFromName(std::string_view name) {
    for (const auto& [p, n] : kNames) {
        if (n == name) {
            return p;
        }
    }
    return std::nullopt;
}

QString problemMessage(DocumentProblem problem) {
    switch (problem) {
    case DocumentProblem::Unreadable:
        return QStringLiteral("파일을 읽을 수 없습니다. 파일이 있는지, 열 수 있는지 확인하시기바랍니다.");
    case DocumentProblem::UnknownContent:
        return QStringLiteral("팩스로 보낼 수 없는 파일입니다. PDF, TIFF, BMP, JPG, GIF 파일만 보낼 수 있습니다.");
    case DocumentProblem::ContentNotAsNamed:
        return QStringLiteral(
            "파일 이름과 달리 내용이 PDF, TIFF, BMP, JPG, GIF 파일이 아닙니다. 파일을 확인하시기바랍니다.");
    case DocumentProblem::DamagedPicture:
        return QStringLiteral("그림 파일이 손상되어 읽을 수 없습니다.");
    case DocumentProblem::DamagedDocument:
        return QStringLiteral("문서 파일이 손상되었거나 쪽이 없어 읽을 수 없습니다.");
    case DocumentProblem::PasswordProtected:
        return QStringLiteral("암호가 걸린 PDF 문서는 보낼 수 없습니다. 암호를 푼 뒤 다시 보내시기바랍니다.");
    case DocumentProblem::TooManyPages:
        return QStringLiteral("쪽수가 너무 많습니다. 팩스 한 건에 %1쪽까지 보낼 수 있습니다.").arg(maxFaxPages);
    case DocumentProblem::PageTooLarge:
        return QStringLiteral("A3보다 큰 쪽이 있습니다. A3 이하 크기의 문서만 보낼 수 있습니다.");
    case DocumentProblem::PictureTooLarge:
        return QStringLiteral("그림이 너무 큽니다. %1백만 화소 이하의 그림만 보낼 수 있습니다.")
            .arg(maxPictureMegapixels);
    case DocumentProblem::CannotWriteOutput:
        return QStringLiteral("팩스 파일을 저장할 수 없습니다. 저장할 곳의 빈 공간과 권한을 확인하시기바랍니다.");
    case DocumentProblem::RendererMissing:
        return QStringLiteral("팩스 변환 프로그램(faxrender)을 찾을 수 없습니다. 프로그램을 다시 설치하시기바랍니다.");
    case DocumentProblem::RendererCrashed:
        return QStringLiteral(
            "문서를 팩스로 변환하는 중에 변환 프로그램이 비정상 종료되었습니다. 다른 파일로 다시 시도하시기바랍니다.");
    case DocumentProblem::RendererTimedOut:
        return QStringLiteral("문서를 팩스로 변환하는 데 시간이 너무 오래 걸려 중단했습니다.");
    }
    return {};
}

DocumentRefused::DocumentRefused(DocumentProblem problem, const std::string& detail)
    : std::runtime_error(std::string(problemName(problem)).append(": ").append(detail))
    , m_problem(problem) {}

} // namespace document
