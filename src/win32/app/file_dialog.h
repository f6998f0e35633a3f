#pragma once
// The platform's open and save dialogs, with the result buffer read back
// into the presenter's terms.

#include <windows.h>

#include <optional>
#include <string_view>

#include "core/app/main_window_view.h"

namespace zorbly::win32 {

inline constexpr std::size_t kFileDialogBuffer = 16384;

// Modal, owned by `owner`. nullopt when cancelled, or when the choice did
// not fit the buffer.
std::optional<app::FileDialogResult> RunCommonFileDialog(HWND owner, const app::FileDialogRequest& request);

// Reads a confirmed dialog's buffer: either one full path, or (several
// files chosen in an explorer dialog) the folder, a zero, and each name
// followed by a zero, with an empty name at the end. `fileOffset` is where
// the dialog says the (first) name starts.
app::FileDialogResult ReadFileDialogBuffer(std::wstring_view buffer, std::size_t fileOffset);

}  // namespace zorbly::win32
