#include "win32/app/file_dialog.h"

#include <commdlg.h>

#include <vector>

#include "win32/app/wide_text.h"

namespace zorbly::win32 {
namespace {

// The dialogs move the process's current folder to wherever the user went
// (the open dialog even when asked not to). Relative paths, such as the
// emulator image's default name or a relative output path, must keep
// meaning what they meant before, so the folder is put back.
class CurrentFolderKept {
 public:
  CurrentFolderKept() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    folder_.resize(length);
    const DWORD copied = length ? GetCurrentDirectoryW(length, folder_.data()) : 0;
    folder_.resize(copied < length ? copied : 0);
  }
  ~CurrentFolderKept() {
    if (!folder_.empty()) SetCurrentDirectoryW(folder_.c_str());
  }
  CurrentFolderKept(const CurrentFolderKept&) = delete;
  CurrentFolderKept& operator=(const CurrentFolderKept&) = delete;

 private:
  std::wstring folder_;
};

}  // namespace

std::optional<app::FileDialogResult> RunCommonFileDialog(HWND owner, const app::FileDialogRequest& request) {
  std::wstring filter;
  for (const auto& [text, pattern] : request.filters) {
    filter += Widen(text);
    filter.push_back(L'\0');
    filter += Widen(pattern);
    filter.push_back(L'\0');
  }
  filter.push_back(L'\0');
  const std::wstring title = Widen(request.title);
  const std::wstring directory = Widen(request.initialDirectory);
  const std::wstring extension = Widen(request.defaultExtension);
  std::vector<wchar_t> buffer(kFileDialogBuffer, L'\0');

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = request.flags;
  const CurrentFolderKept keep;
  const BOOL chosen = request.kind == app::FileDialogRequest::Kind::kSave ? GetSaveFileNameW(&dialog)
                                                                        : GetOpenFileNameW(&dialog);
  if (!chosen || buffer[0] == L'\0') return std::nullopt;
  return ReadFileDialogBuffer(std::wstring_view(buffer.data(), buffer.size()), dialog.nFileOffset);
}

app::FileDialogResult ReadFileDialogBuffer(std::wstring_view buffer, std::size_t fileOffset) {
  app::FileDialogResult result;
  const std::wstring_view first = buffer.substr(0, buffer.find(L'\0'));
  if (fileOffset > first.size()) {
    // Several files: the folder, then each name up to an empty one.
    result.path = Narrow(first);
    result.directory = result.path;
    std::size_t at = first.size() + 1;
    while (at < buffer.size() && buffer[at] != L'\0') {
      std::wstring_view name = buffer.substr(at);
      name = name.substr(0, name.find(L'\0'));
      result.fileNames.push_back(Narrow(name));
      at += name.size() + 1;
    }
    return result;
  }
  const std::size_t slash = first.find_last_of(L"\\/");
  result.path = Narrow(first);
  result.directory = slash == std::wstring_view::npos ? std::string() : Narrow(first.substr(0, slash));
  result.fileNames.push_back(Narrow(slash == std::wstring_view::npos ? first : first.substr(slash + 1)));
  return result;
}

}  // namespace zorbly::win32
