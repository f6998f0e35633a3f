#pragma once
// What the main-window presenter needs of the window: its controls by id,
// message boxes, file dialogs, the window's width and the status windows of
// a download. The Win32 front end implements it on the real dialog; tests
// implement it with a fake that records what was shown.
//
// Every call acts at once and synchronously (no queuing), as the platform's
// control messages do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/build/build_message.h"
#include "core/cable/download_status.h"

namespace zorbly::app {

// Control ids of the main dialog (resource template 102).
enum ControlId : int {
  kRomList = 1000,            // list box: item text is the title, item data the entry's key
  kAddButton = 1002,          // icon button: add ROM files
  kMoveUpDown = 1047,         // up-down control used as a pair of arrows
  kRemoveButton = 1026,       // icon button: remove the selected entry
  kSortButton = 1040,         // "sort"
  kBuildButton = 1020,        // icon button: build (and download)
  kOutputEdit = 1022,         // output file path
  kOutputChooser = 1021,      // ".." next to the output path
  kSaveListCheck = 1039,      // "restore rom list on startup"
  kToggleButton = 1043,       // "<< Hide" / "More >>"
  kTitleEdit = 1023,          // title of the selected entry, 31 characters
  kPpuHackCheck = 1008,       // flag 0x01
  kNoCpuHackCheck = 1007,     // flag 0x02
  kPalCheck = 1009,           // flag 0x04
  kFollowSpriteRadio = 1016,  // on while flag 0x20 is clear
  kFollowMemRadio = 1017,     // flag 0x20
  kFollowAddressEdit = 1013,  // digits only, 4 characters
  kAutonumberCheck = 1015,
  kSplashCheck = 1031,        // "splash screen"
  kFlag190kCheck = 1037,      // "flag <190k"
  kSplashEdit = 1032,         // splash path; read-only while kSplashCheck is off
  kSplashChooser = 1033,      // ".." next to the splash path
  kFileNameLabel = 1029,      // file name of the selected entry
  kSizeLabel = 1035,          // "%ik" size of the selected entry
  kTotalLabel = 1036,         // "%ik" total
  kDownloadCheck = 1049,      // download after a build
};

// System-menu command ids (the low four bits belong to the platform).
inline constexpr unsigned kLocateEmulatorCommand = 16;
inline constexpr unsigned kLocateDatabaseCommand = 32;
// Ours, clear of those and of the platform's own (0xF000 and up).
inline constexpr unsigned kVerifyWriteCommand = 0x100;
inline constexpr unsigned kChangedOnlyCommand = 0x110;
inline constexpr unsigned kCartridgeToolsCommand = 0x120;

// String-table ids of the system-menu items.
inline constexpr int kLocateEmulatorString = 101;
inline constexpr int kLocateGoodNesString = 102;
inline constexpr int kLocateFamicartString = 103;

// File dialog flags, with the platform's values.
inline constexpr std::uint32_t kOfnOverwritePrompt = 0x00000002;
inline constexpr std::uint32_t kOfnHideReadOnly = 0x00000004;
inline constexpr std::uint32_t kOfnAllowMultiSelect = 0x00000200;
inline constexpr std::uint32_t kOfnFileMustExist = 0x00001000;
inline constexpr std::uint32_t kOfnExplorer = 0x00080000;

struct FileDialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string title;  // empty: the platform's default title
  // (display text, pattern) pairs in order, e.g. {"*.GBA", "*.GBA"}.
  std::vector<std::pair<std::string, std::string>> filters;
  std::string defaultExtension;  // empty: none
  std::string initialDirectory;  // empty: none
  std::uint32_t flags = 0;       // kOfn* bits

  bool operator==(const FileDialogRequest&) const = default;
};

// What a confirmed dialog returned in its result buffer. For a single
// choice `path` is the chosen file's full path, `directory` the text before
// its last separator and `fileNames` the one name. For a multiple selection
// `path` and `directory` are the folder the dialog reports (a drive's root
// keeps its separator, "C:\"), and `fileNames` are the names in the
// dialog's order.
struct FileDialogResult {
  std::string path;
  std::string directory;
  std::vector<std::string> fileNames;
};

class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  // Window caption.
  virtual void SetCaption(std::string_view text) = 0;
  // A string from the string table; empty when it is missing or empty.
  virtual std::string LoadResourceString(int id) = 0;
  // Appends an item to the window's system menu, after a separator when
  // separatorBefore is set.
  virtual void AppendSystemMenuItem(unsigned commandId, std::string_view text,
                                    bool separatorBefore) = 0;
  // The check mark of a system-menu item.
  virtual void SetSystemMenuCheck(unsigned commandId, bool checked) = 0;

  // Text of an edit, label or button.
  virtual void SetText(ControlId id, std::string_view text) = 0;
  // At most maxChars characters of a control's text.
  virtual std::string GetText(ControlId id, std::size_t maxChars) = 0;
  // Most characters the user can type into an edit.
  virtual void SetTextLimit(ControlId id, std::size_t maxChars) = 0;
  // Check boxes and radio buttons.
  virtual void SetChecked(ControlId id, bool checked) = 0;
  virtual bool IsChecked(ControlId id) = 0;
  virtual void SetEnabled(ControlId id, bool enabled) = 0;
  // Edits only.
  virtual void SetReadOnly(ControlId id, bool readOnly) = 0;
  // A hidden control is neither drawn nor reached by Tab or its mnemonic.
  virtual void SetVisible(ControlId id, bool visible) = 0;
  // Gives the keyboard focus to a control.
  virtual void SetFocus(ControlId id) = 0;

  // The ROM list box (kRomList): single selection, not sorted. Indexes are
  // 0-based; item data is an opaque key the presenter chooses.
  virtual int ListCount() = 0;
  // Inserts at index (-1: at the end); returns where the item went.
  virtual int ListInsert(int index, std::string_view text, std::uintptr_t data) = 0;
  virtual void ListDelete(int index) = 0;
  virtual void ListClear() = 0;
  virtual std::uintptr_t ListItemData(int index) = 0;
  // The selected index, or -1 when nothing is selected.
  virtual int ListSelection() = 0;
  // Selects index, or nothing for -1.
  virtual void ListSelect(int index) = 0;

  // A modal message box with an OK button, owned by the window.
  virtual void ShowMessage(const BuildMessage& message) = 0;
  // A modal message box with Yes and No (No the default); true for Yes.
  virtual bool AskYesNo(const BuildMessage& question) = 0;
  // A modal file dialog owned by the window, with a 16,384-character result
  // buffer. nullopt when cancelled or when the choice did not fit.
  virtual std::optional<FileDialogResult> RunFileDialog(const FileDialogRequest& request) = 0;

  // Outer width of the window in pixels.
  virtual int WindowWidth() = 0;
  // Resizes the window to `width`, keeping its left, top and height, and
  // repaints it.
  virtual void SetWindowWidth(int width) = 0;

  // While busy, the window takes no input (a build is running and the
  // status windows may pump messages so that they repaint and see Cancel).
  virtual void SetBusy(bool busy) = 0;
  // The waiting and progress windows a download shows, owned by the window.
  virtual cable::DownloadStatus& StatusWindows() = 0;

  // Runs the cartridge-tools dialog modally, owned by the window.
  virtual void RunCartridgeTools() = 0;

  // Ends the modal dialog, and with it the program.
  virtual void EndDialog() = 0;
};

}  // namespace zorbly::app
