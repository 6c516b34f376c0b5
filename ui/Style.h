#pragma once
// The look shared by the program's windows: the Korean fonts and the one style sheet.

#include <QString>

class QLabel;
class QWidget;

namespace faxui {

// The forms ask for "굴림체" (GulimChe) and "굴림" (Gulim), which only Korean Windows has; maps
// them to the closest installed faces so Korean text renders with similar metrics. Call once at
// start, before the first window is shown.
void installKoreanFontFallbacks();

// Registers the pictures and the style sheet of this library (resources of a static library are
// not registered on their own). Call before building a form that shows them.
void initUiResources();

// The shared style sheet, read from the library's resources.
QString sharedStyleSheet();

// Raised text: a white copy of the label's text one pixel down and right.
void raiseText(QLabel& label);

// Gives a top-level window the shared style sheet (its children inherit it).
void applySharedStyle(QWidget& window);

} // namespace faxui
