#include "core/app/cartridge_tools_presenter.h"

#include <algorithm>
#include <utility>

#include "core/app/main_window_presenter.h"

namespace zorbly::app {
namespace {

const char* const kReadingText = "Reading the cartridge...";
const char* const kUnreadText = "The cartridge has not been read.";

// The sizes game cartridges come in, up to all of cartridge space.
const std::vector<std::uint32_t> kRomSizes = {0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000};
constexpr std::uint32_t kPreferredRomSize = 0x800000;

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
                                                 std::string keepFolder)
    : view_(view), tools_(tools), keepFolder_(std::move(keepFolder)) {}

template <typename Work>
void CartridgeToolsPresenter::Run(std::string_view what, Work work) {
  if (!tools_) {
    view_.ShowMessage(kCableMissingMessage);
    return;
  }
  busy_ = true;
  view_.SetBusy(true);
  view_.ShowWork(what);
  ToolResult result = work(*tools_);
  view_.SetBusy(false);
  busy_ = false;
  for (const BuildMessage& message : result.messages) view_.ShowMessage(AsOwnMessage(message));
}

std::string CartridgeToolsPresenter::AskPath(FileDialogRequest request) {
  std::optional<FileDialogResult> result = view_.RunFileDialog(request);
  return result ? result->path : std::string();
}

std::string CartridgeToolsPresenter::AskSavePath(FileDialogRequest request) {
  std::optional<FileDialogResult> result = view_.RunFileDialog(request);
  if (!result) return {};
  if (!result->directory.empty()) keepFolder_ = result->directory;
  return result->path;
}

void CartridgeToolsPresenter::Start() { OnRead(); }

void CartridgeToolsPresenter::OnRead() {
  if (busy_) return;
  view_.SetInfoText(kReadingText);
  view_.SetMapPicture({});
  bool read = false;
  Run(kReadingText, [&](ConsoleTools& tools) {
    CartridgeReport report;
    ToolResult result = tools.ReadCartridge(report);
    if (result.ok) {
      read = true;
      capacity_ = report.capacity;
      view_.SetInfoText(report.text);
      view_.SetMapPicture(report.picture);
    }
    return result;
  });
  if (!read) {
    view_.SetInfoText(kUnreadText);
    capacity_.reset();
  }
}

void CartridgeToolsPresenter::OnDump() {
  if (busy_) return;
  // What the cartridge says of its size decides whether the user is asked.
  if (!capacity_ && tools_) {
    OnRead();
    if (!capacity_) return;
  }
  std::optional<std::uint32_t> size;
  if (capacity_ == 0u) {
    size = view_.AskDumpSize(kRomSizes, kPreferredRomSize);
    if (!size) return;
  }
  std::string path =
      AskPath(Request(FileDialogRequest::Kind::kSave, "Dump the cartridge to...", "*.GBA", "GBA"));
  if (path.empty()) return;
  Run("Dumping the cartridge...", [&](ConsoleTools& tools) { return tools.DumpCartridge(path, size); });
}

void CartridgeToolsPresenter::OnVerifyCartridge() {
  if (busy_) return;
  std::string path = AskPath(Request(FileDialogRequest::Kind::kOpen, "Verify the cartridge against...", "*.GBA", ""));
  if (path.empty()) return;
  Run("Comparing the cartridge...", [&](ConsoleTools& tools) { return tools.VerifyCartridge(path); });
}

void CartridgeToolsPresenter::OnSaveBackup() {
  if (busy_) return;
  std::string path = AskSavePath(Request(FileDialogRequest::Kind::kSave, "Back up the save to...", "*.sav", "sav"));
  if (path.empty()) return;
  Run("Backing up the save...", [&](ConsoleTools& tools) { return tools.BackupSave(path); });
}

void CartridgeToolsPresenter::OnSaveRestore() {
  if (busy_) return;
  std::string path = AskSavePath(Request(FileDialogRequest::Kind::kOpen, "Restore the save from...", "*.sav", ""));
  if (path.empty()) return;
  if (!tools_) {
    view_.ShowMessage(kCableMissingMessage);
    return;
  }
  // A file that can't be a save is refused before the user is asked.
  if (std::optional<std::string> problem = tools_->CheckSaveFile(path)) {
    view_.ShowMessage(AsOwnMessage({"can't restore the save: " + *problem + "; the console was not touched",
                                    kOwnCaption, MessageIcon::kError}));
    return;
  }
  const BuildMessage question{"Write " + path +
                                  " over the console's save?\nWhat the save holds now is kept in a new file beside it.",
                              kOwnCaption, MessageIcon::kWarning};
  if (!view_.Confirm(question)) return;
  Run("Restoring the save...", [&](ConsoleTools& tools) { return tools.RestoreSave(path); });
}

void CartridgeToolsPresenter::OnSaveVerify() {
  if (busy_) return;
  std::string path = AskSavePath(Request(FileDialogRequest::Kind::kOpen, "Verify the save against...", "*.sav", ""));
  if (path.empty()) return;
  Run("Comparing the save...", [&](ConsoleTools& tools) { return tools.VerifySave(path); });
}

void CartridgeToolsPresenter::OnSaveErase() {
  if (busy_) return;
  if (!tools_) {
    view_.ShowMessage(kCableMissingMessage);
    return;
  }
  for (;;) {
    const std::string copy = tools_->EraseCopyPath(keepFolder_);
    std::string name = copy.substr(std::min(copy.size(), keepFolder_.size()));
    while (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
    const BuildMessage question{"Erase the console's save?\n\nWhat it holds now is kept first in a new file, " + name +
                                    ", in the folder\n" + keepFolder_ +
                                    "\n\nYes: erase it.\nNo: keep the copy in another folder.\nCancel: leave the save "
                                    "as it is.",
                                kOwnCaption, MessageIcon::kWarning};
    const CartridgeToolsView::EraseAnswer answer = view_.AskErase(question);
    if (answer == CartridgeToolsView::EraseAnswer::kStop) return;
    if (answer == CartridgeToolsView::EraseAnswer::kErase) break;
    if (std::optional<std::string> folder = view_.ChooseFolder("Keep the save's copy in...", keepFolder_)) {
      keepFolder_ = *folder;
    }
  }
  Run("Erasing the save...", [&](ConsoleTools& tools) { return tools.EraseSave(keepFolder_); });
}

void CartridgeToolsPresenter::OnClose() {
  if (!busy_) view_.EndDialog();
}

}  // namespace zorbly::app
