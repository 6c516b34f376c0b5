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

// Gives a top-level window the shared style sheet (its children inherit it) and the caption cells
// (labels with the property cell="caption") their flat frame: highlight white, shadow #CACACA.
void applySharedStyle(QWidget& window);

// The finish of a fixed-size window right after its setupUi (with its window flags already given
// to its constructor; a style sheet set before the form's font, or a change of window flags after
// the style sheet, stops the children inheriting the form's font): the shared style sheet, the
// form's size fixed, centred on the screen, and the header title raised.
void finishFixedWindow(QWidget& window, QLabel& headerTitle);

} // namespace faxui
