#include "win32/app/text_fit.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace zorbly::win32 {
namespace {

enum class TextKind { kNone, kStatic, kCheck };

TextKind KindOf(HWND control) {
  wchar_t name[16] = {};
  GetClassNameW(control, name, 16);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  if (_wcsicmp(name, L"Static") == 0) {
    switch (style & SS_TYPEMASK) {
      case SS_LEFT:
      case SS_CENTER:
      case SS_RIGHT:
      case SS_LEFTNOWORDWRAP: return TextKind::kStatic;
    }
  } else if (_wcsicmp(name, L"Button") == 0) {
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
      case BS_3STATE:
      case BS_AUTO3STATE: return TextKind::kCheck;
    }
  }
  return TextKind::kNone;
}

int DialogUnitsWide(HWND dialog, int units) {
  RECT r{0, 0, units, 0};
  MapDialogRect(dialog, &r);
  return r.right;
}

}  // namespace

RECT RectInParent(HWND control) {
  RECT at{};
  GetWindowRect(control, &at);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&at), 2);
  return at;
}

int TextWidthNeeded(HWND control) {
  const TextKind kind = KindOf(control);
  const int length = GetWindowTextLengthW(control);
  if (kind == TextKind::kNone || length == 0) return 0;
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));

  HDC dc = GetDC(control);
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  RECT extent{};
  UINT flags = DT_CALCRECT | DT_SINGLELINE;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  if (kind == TextKind::kStatic && (style & SS_NOPREFIX)) flags |= DT_NOPREFIX;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, flags);
  int halfDigit = 0;
  GetCharWidth32W(dc, L'0', L'0', &halfDigit);
  halfDigit /= 2;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  int width = extent.right - extent.left;
  if (kind == TextKind::kCheck) {
    // The control's own answer where it gives one; else the box (13 pixels
    // at 96 dpi) and the gap of half a digit the classic button leaves.
    SIZE ideal{};
    if (SendMessageW(control, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) && ideal.cx > width) {
      width = ideal.cx;
    } else {
      width += 12 * dpi / 96 + 1 + halfDigit;
    }
  }
  return width;
}

void FitText(HWND dialog, HWND control, int margin, bool widenDialog) {
  const int needed = TextWidthNeeded(control);
  RECT at = RectInParent(control);
  if (needed <= at.right - at.left) return;

  // Room on each side: up to the nearest control beside it (a frame round
  // it does not count), else the dialog's edge less the margin.
  RECT client{};
  GetClientRect(dialog, &client);
  const int gap = DialogUnitsWide(dialog, 2);
  int leftLimit = margin;
  int rightLimit = client.right - margin;
  bool rightIsEdge = true;
  for (HWND other = GetWindow(dialog, GW_CHILD); other; other = GetWindow(other, GW_HWNDNEXT)) {
    if (other == control) continue;
    const RECT o = RectInParent(other);
    if (o.bottom <= at.top || o.top >= at.bottom) continue;
    if (o.left >= at.right && o.left - gap < rightLimit) {
      rightLimit = o.left - gap;
      rightIsEdge = false;
    } else if (o.right <= at.left && o.right + gap > leftLimit) {
      leftLimit = o.right + gap;
    }
  }

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  const bool isStatic = KindOf(control) == TextKind::kStatic;
  const bool centred = isStatic && (style & SS_TYPEMASK) == SS_CENTER;
  const bool rightAligned = isStatic && (style & SS_TYPEMASK) == SS_RIGHT;
  int left = at.left;
  int right = at.right;
  if (rightAligned) {
    left = std::max(leftLimit, right - needed);
  } else {
    if (centred) left = std::max(leftLimit, left - (needed - (right - left)) / 2);
    right = left + needed;
    if (right > rightLimit) {
      if (rightIsEdge && widenDialog) {
        RECT outer{};
        GetWindowRect(dialog, &outer);
        SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left + right - rightLimit, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        right = rightLimit;
      }
    }
  }
  if (right - left > at.right - at.left) {
    SetWindowPos(control, nullptr, left, at.top, right - left, at.bottom - at.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void FitTexts(HWND dialog, int margin, bool widenDialog) {
  for (HWND control = GetWindow(dialog, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
    if (KindOf(control) != TextKind::kNone) FitText(dialog, control, margin, widenDialog);
  }
}

}  // namespace zorbly::win32
