#pragma once
// Templates place their texts in dialog units worked out for one font; the
// system draws them in whatever font it has under that name, and a text
// that then needs more room is cut. These measure a control's text in the
// font it really got and widen the control where there is room.

#include <windows.h>

namespace zorbly::win32 {

// A control's place in its parent's client area.
RECT RectInParent(HWND control);

// Pixels the control needs to show its text on one line: the text in the
// control's font, plus the box of a check box or radio button.
int TextWidthNeeded(HWND control);

// Widens a static text, check box or radio button of `dialog` whose text it
// cuts, keeping its alignment (a left-aligned text grows to the right, a
// centred one both ways), but never over another control beside it nor
// closer than `margin` pixels to the dialog's edge. With `widenDialog`, the
// dialog grows too where its edge is what stops the text.
void FitText(HWND dialog, HWND control, int margin, bool widenDialog);

// FitText for each static text, check box and radio button with a text.
void FitTexts(HWND dialog, int margin, bool widenDialog);

}  // namespace zorbly::win32
