#pragma once
// The boxes the send handler shows, as the member sees them.

#include "platform/dialogs/Dialogs.h"

#include <ostream>

namespace platform {
// Found by argument-dependent lookup in failure messages.
inline void PrintTo(const RecordingDialogs::Box& b, std::ostream* os) {
    *os << '{' << b.caption.toStdString() << " | " << b.text.toStdString() << '}';
}
} // namespace platform

namespace sendtest::boxes {

using platform::BoxIcon;
using platform::RecordingDialogs;

inline const RecordingDialogs::Box kNoLoginBox{"회원정보", "[회원정보없음] 신규회원 가입을 하시기바랍니다...",
                                               BoxIcon::Information};
inline const RecordingDialogs::Box kNoMemberBox{
    "회원정보", "[회원정보없음] 회원정보가 없습니다. 먼저 회원정보를 입력하시기바랍니다.", BoxIcon::Information};
inline const RecordingDialogs::Box kNoFaxNumberBox{"자료입력요망", "받는팩스 번호를 입력하시기바랍니다.",
                                                   BoxIcon::Information};
inline const RecordingDialogs::Box kNoFileBox{"자료입력요망", "첨부파일을 지정하시기바랍니다...", BoxIcon::Information};
// The fixture's support phone is 1600-1234.
inline const RecordingDialogs::Box kLowBalanceBox{
    "실패", "잔액이 부족합니다.. 고객지원센터 ☏ 1600-1234으로 전화주세요..", BoxIcon::Information};
inline const RecordingDialogs::Box kNoSuchFileBox{"파일없음", "첨부파일이 없습니다. 다시한번 확인해보시기바랍니다..",
                                                  BoxIcon::Information};
// A path longer than the send row's 100 bytes.
inline const RecordingDialogs::Box kFilePathTooLongBox{
    "자료입력요망",
    "첨부파일의 경로가 100바이트(한글 50자)를 넘어 전송기록에 남길 수 없습니다. 파일을 더 짧은 경로의 폴더로 옮긴 뒤 "
    "다시 지정하시기바랍니다.",
    BoxIcon::Information};
inline const RecordingDialogs::Box kRefusedBox{
    "전송실패", "[실패] 인터넷팩스를 서버 장애가 생겼습니다.. 잠시후에 다시 사용하시기바랍니다.", BoxIcon::Information};
inline const RecordingDialogs::Box kSentBox{"전송완료", "[성공] 인터넷팩스를 발송완료 했습니다..",
                                            BoxIcon::Information};
// After an interactive send: the transmission report is offered.
inline const RecordingDialogs::Box kReportOfferBox{"전송완료", "팩스를 보냈습니다. 전송 보고서를 보시겠습니까?",
                                                   BoxIcon::Question};

// A fax number box whose entry at position (from 1) is blank, or holds no digit.
inline RecordingDialogs::Box emptyEntryBox(int position) {
    return {"자료입력요망",
            QStringLiteral("받는팩스 번호의 %1번째 번호가 비어 있습니다. 번호 사이의 쉼표(,)와 세미콜론(;)을 "
                           "확인하시기바랍니다.")
                .arg(position),
            BoxIcon::Information};
}
inline RecordingDialogs::Box noDigitsBox(int position, const QString& entry) {
    return {"자료입력요망",
            QStringLiteral("받는팩스 번호의 %1번째 번호 \"%2\"에 숫자가 없습니다. 번호를 확인하시기바랍니다.")
                .arg(QString::number(position), entry),
            BoxIcon::Information};
}

} // namespace sendtest::boxes
