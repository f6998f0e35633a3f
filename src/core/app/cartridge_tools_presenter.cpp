#include "core/app/cartridge_tools_presenter.h"

#include <utility>

#include "core/app/main_window_presenter.h"

namespace zorbly::app {
namespace {

const char* const kReadingText = "Reading the cartridge...";
const char* const kUnreadText = "The cartridge has not been read.";

FileDialogRequest Request(FileDialogRequest::Kind kind, std::string title, std::string pattern,
                          std::string extension) {
  FileDialogRequest request;
  request.kind = kind;
  request.title = std::move(title);
  request.filters = {{pattern, pattern}, {"*.*", "*.*"}};
  if (kind == FileDialogRequest::Kind::kSave) {
    request.defaultExtension = std::move(extension);
    // Nothing a user made is replaced without asking.
    request.flags = kOfnExplorer | kOfnHideReadOnly | kOfnOverwritePrompt;
  } else {
    request.flags = kOfnExplorer | kOfnFileMustExist | kOfnHideReadOnly;
  }
  return request;
}

// The tools answer in the command line's words; shown in a box of ours,
// the answer carries our caption and begins with a capital.
BuildMessage AsOwnMessage(BuildMessage message) {
  message.caption = kOwnCaption;
  if (!message.text.empty() && message.text[0] >= 'a' && message.text[0] <= 'z') {
    message.text[0] = static_cast<char>(message.text[0] - 'a' + 'A');
  }
  return message;
}

}  // namespace

CartridgeToolsPresenter::CartridgeToolsPresenter(CartridgeToolsView& view, ConsoleTools* tools,
                                                 std::string eraseKeepBeside)
    : view_(view), tools_(tools), eraseKeepBeside_(std::move(eraseKeepBeside)) {}

template <typename Work>
void CartridgeToolsPresenter::Run(Work work) {
  if (!tools_) {
    view_.ShowMessage(kCableMissingMessage);
    return;
  }
  busy_ = true;
  view_.SetBusy(true);
  ToolResult result = work(*tools_);
  view_.SetBusy(false);
  busy_ = false;
  for (const BuildMessage& message : result.messages) view_.ShowMessage(AsOwnMessage(message));
}

std::string CartridgeToolsPresenter::AskPath(FileDialogRequest request) {
  std::optional<FileDialogResult> result = view_.RunFileDialog(request);
  return result ? result->path : std::string();
}

void CartridgeToolsPresenter::Start() { OnRead(); }

void CartridgeToolsPresenter::OnRead() {
  if (busy_) return;
  view_.SetInfoText(kReadingText);
  view_.SetMapPicture({});
  bool read = false;
  Run([&](ConsoleTools& tools) {
    CartridgeReport report;
    ToolResult result = tools.ReadCartridge(report);
    if (result.ok) {
      read = true;
      view_.SetInfoText(report.text);
      view_.SetMapPicture(report.picture);
    }
    return result;
  });
  if (!read) view_.SetInfoText(kUnreadText);
}

void CartridgeToolsPresenter::OnDump() {
  if (busy_) return;
  std::string path =
      AskPath(Request(FileDialogRequest::Kind::kSave, "Dump the cartridge to...", "*.GBA", "GBA"));
  if (path.empty()) return;
  Run([&](ConsoleTools& tools) { return tools.DumpCartridge(path); });
}

void CartridgeToolsPresenter::OnVerifyCartridge() {
  if (busy_) return;
  std::string path = AskPath(Request(FileDialogRequest::Kind::kOpen, "Verify the cartridge against...", "*.GBA", ""));
  if (path.empty()) return;
  Run([&](ConsoleTools& tools) { return tools.VerifyCartridge(path); });
}

void CartridgeToolsPresenter::OnSaveBackup() {
  if (busy_) return;
  std::string path = AskPath(Request(FileDialogRequest::Kind::kSave, "Back up the save to...", "*.sav", "sav"));
  if (path.empty()) return;
  Run([&](ConsoleTools& tools) { return tools.BackupSave(path); });
}

void CartridgeToolsPresenter::OnSaveRestore() {
  if (busy_) return;
  std::string path = AskPath(Request(FileDialogRequest::Kind::kOpen, "Restore the save from...", "*.sav", ""));
  if (path.empty()) return;
  const BuildMessage question{"Write " + path +
                                  " over the console's save?\nWhat the save holds now is kept in a new file beside it.",
                              kOwnCaption, MessageIcon::kWarning};
  if (!view_.Confirm(question)) return;
  Run([&](ConsoleTools& tools) { return tools.RestoreSave(path); });
}

void CartridgeToolsPresenter::OnSaveVerify() {
  if (busy_) return;
  std::string path = AskPath(Request(FileDialogRequest::Kind::kOpen, "Verify the save against...", "*.sav", ""));
  if (path.empty()) return;
  Run([&](ConsoleTools& tools) { return tools.VerifySave(path); });
}

void CartridgeToolsPresenter::OnSaveErase() {
  if (busy_) return;
  const BuildMessage question{"Erase the console's save?\nWhat it holds now is kept in a new file first.",
                              kOwnCaption, MessageIcon::kWarning};
  if (!view_.Confirm(question)) return;
  Run([&](ConsoleTools& tools) { return tools.EraseSave(eraseKeepBeside_); });
}

void CartridgeToolsPresenter::OnClose() {
  if (!busy_) view_.EndDialog();
}

}  // namespace zorbly::app
