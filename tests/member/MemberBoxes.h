/*
 * Expected message boxes as caption, text and icon, which the tests compare with the boxes they
 * record. Double spaces and repeated dots belong to the texts, so tidying them would break the
 * comparison.
 */
#pragma once
// The boxes of the registration window and of the main window's profile lookup, as recorded.

#include "platform/dialogs/Dialogs.h"

namespace membertest {

using Box = platform::RecordingDialogs::Box;
using platform::BoxIcon;

inline const Box kAgreeToGoOnBox{"동의함체크", "[이용약관] 동의함에 체크를 하셔야 다음 회원등록을 할수 있습니다.",
                                 BoxIcon::Information};
// Differs from the box above in its text only; this one answers a save with the agreement cleared.
inline const Box kAgreeToRegisterBox{"동의함체크", "[이용약관] 동의함에 체크를 하셔야, 회원등록을 할수 있습니다.",
                                     BoxIcon::Information};
inline const Box kNoIdBox{"자료입력요망", "고객ID를 먼저 입력하시기바랍니다..", BoxIcon::Information};
inline const Box kNoPasswordBox{"자료입력요망", "비밀번호를 먼저 입력하시기바랍니다..", BoxIcon::Information};
inline const Box kMismatchBox{"자료입력요망", "비밀번호확인을 다시 입력하시기바랍니다..", BoxIcon::Information};
inline const Box kNoNameBox{"자료입력요망", "고객(업체)명를 먼저 입력하시기바랍니다..", BoxIcon::Information};
inline const Box kNoMobileBox{"자료입력요망", "휴대번호를 먼저 입력하시기바랍니다..", BoxIcon::Information};
inline const Box kDuplicateBox{"중복검사", "[중복검사] 기존에 고객ID가 있습니다.. 다른 ID를 입력하시기 바랍니다...",
                               BoxIcon::Information};
inline const Box kAvailableBox{"사용가능", "[검사확인] 입력하신 고객ID는  신규이므로 사용할수 있습니다...",
                               BoxIcon::Information};
inline const Box kRegisteredBox{"회원등록완료", "[회원등록완료] 정식으로 회원등록을 축하드립니다...",
                                BoxIcon::Information};
// The null caption compares equal to an empty one in Qt.
inline const Box kCounterNotTakenBox{QString(), "자료(Data)서버 연결를 다시한번 확인하시기바랍니다.", BoxIcon::None};

inline const Box kUpdatedBox{"회원수정완료", "[회원수정완료] 회원정보를 수정완료 했습니다...", BoxIcon::Information};
// Expected for a wrong password and for an empty login alike, so the box does not tell which part
// failed to match.
inline const Box kNoMemberBox{"자료없음", "[자료없음] 등록된 고객ID나 비밀번호를  다시한번 확인해보시기 바랍니다...",
                              BoxIcon::Information};

} // namespace membertest
