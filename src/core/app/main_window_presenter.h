#pragma once
// Every rule of the main window, over an abstract view: start-up, the ROM
// list and its detail panel, the choosers, the system-menu commands, the
// build and the close. The front end forwards the window's events to the
// On* handlers and implements MainWindowView.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/app/console_tools.h"
#include "core/app/download_service.h"
#include "core/app/main_window_view.h"
#include "core/cable/download_status.h"
#include "core/db/settings_database.h"
#include "core/db/title_database.h"
#include "core/io/file_system.h"
#include "core/romlist/rom_entry.h"
#include "core/settings/setting_keys.h"
#include "core/settings/settings_store.h"

namespace zorbly::app {

inline constexpr std::string_view kWindowCaption = "Zorbly-Quellcord 1.1";
inline constexpr std::string_view kVerifyWriteText = "Verify after writing";
inline constexpr std::string_view kChangedOnlyText = "Write only changed blocks";
inline constexpr std::string_view kCartridgeToolsText = "Cartridge tools...";

inline const BuildMessage kEmptyListMessage{"The ROM list is empty: add ROM files first.", kOwnCaption,
                                           MessageIcon::kInformation};

// The controls of the right half, which lie beyond the window's edge while
// the detail panel is collapsed.
inline constexpr ControlId kPanelControls[] = {
    kTitleEdit,       kPpuHackCheck,   kNoCpuHackCheck, kPalCheck,    kFollowSpriteRadio, kFollowMemRadio,
    kFollowAddressEdit, kAutonumberCheck, kSplashCheck,  kFlag190kCheck, kSplashEdit,       kSplashChooser,
    kFileNameLabel,   kSizeLabel,      kTotalLabel};

inline const BuildMessage kCableMissingMessage{"Could not find Quellcord USB !!", "Zorbly for Quellcord",
                                               MessageIcon::kError};

struct MainWindowServices {
  FileSystem* fs = nullptr;
  // The settings store on the file at `path` (the full path of "zorbly.ini").
  std::function<std::unique_ptr<SettingsStore>(const std::string& path)> openSettings;
  // Full path of a file name against the current directory; empty when it
  // can't be formed.
  std::function<std::string(std::string_view name)> fullPath;
  // Sends the built image at `outputPath` with the window's choices,
  // showing the waiting and progress windows and its messages through
  // `status` and putting its questions to the user through `ask`
  // (CableDownloadService). Unset: no cable backend, so a download shows
  // kCableMissingMessage.
  std::function<DownloadOutcome(const std::string& outputPath, cable::DownloadStatus& status,
                                const DownloadChoices& choices, const cable::AskQuestion& ask)>
      download;
  // The console tools over the same cable and status windows as the
  // download. Unset or null: no cable backend; the tools say so.
  std::function<ConsoleTools*(console::ToolStatus& status)> consoleTools;
  // Caption of "Can't write to": the executable's base name.
  std::string programName = "Zorbly";
};

class MainWindowPresenter {
 public:
  MainWindowPresenter(MainWindowView& view, MainWindowServices services);
  ~MainWindowPresenter();
  MainWindowPresenter(const MainWindowPresenter&) = delete;
  MainWindowPresenter& operator=(const MainWindowPresenter&) = delete;

  // Dialog initialisation, once the view's controls exist: caption, system
  // menu, empty panel, collapse, settings, databases, saved list.
  void Start();

  // WM_SYSCOMMAND. False when the command is not ours: the platform's
  // default processing then runs.
  bool OnSysCommand(unsigned command);
  // True for the command that Enter produces (IDOK, notification 0): the
  // window reports it handled and does nothing.
  static bool SwallowsCommand(std::uintptr_t wParam) { return wParam == 1; }

  void OnAddFiles();                                    // button 1002
  void OnDropFiles(const std::vector<std::string>& paths);  // full paths dropped on the list
  void OnSelectionChange();                             // LBN_SELCHANGE of the list
  void OnListDoubleClick();                             // LBN_DBLCLK: toggles the panel
  void OnTitleKillFocus();                              // EN_KILLFOCUS of the title edit
  void OnRemove();                                      // button 1026
  // UDN_DELTAPOS of the up-down: negative moves the selected entry up.
  // Returns the answer to the notification: always 1, so the control's own
  // position never changes.
  int OnMoveDelta(int delta);
  void OnSort();                                        // button 1040
  void OnSplashCheck();                                 // button 1031
  void OnBuild();                                       // button 1020
  void OnChooseOutput();                                // button 1021
  void OnChooseSplash();                                // button 1033
  void OnToggleDetailPanel();                           // button 1043
  // Close box, Alt+F4, Close on the system menu, and Escape: writes the
  // close-time settings and ends the dialog. Ignored while a build runs.
  void OnClose();
  // What the next downloads ask for beyond sending the image.
  void SetDownloadChoices(const DownloadChoices& choices) { downloadChoices_ = choices; }

  // State, for the front end and tests.
  int selectedIndex() const { return selectedIndex_; }
  std::int64_t totalBytes() const { return totalBytes_; }
  bool expanded() const { return expanded_; }
  bool busy() const { return busy_; }
  const DownloadChoices& downloadChoices() const { return downloadChoices_; }
  // The entry behind list item `index`, or null.
  const RomEntry* EntryAt(int index);
  const std::string& settingsPath() const { return settingsPath_; }
  const std::string& savedListPath() const { return savedListPath_; }
  SettingsDatabase& settingsDatabase() { return settingsDb_; }
  TitleDatabase& titleDatabase() { return titleDb_; }

 private:
  void ShowSelectedEntry();
  void CommitSelectedEntry();
  void UpdateTotalLabel();
  void UpdateSplashControls();
  void ApplySettings();
  void LoadDatabases();
  void RestoreList();
  void AppendEntry(RomEntry entry);
  void AddFiles(const std::shared_ptr<const std::string>& directory, std::string_view fileName);
  void ChooseOutput();
  void LocateEmulator();
  void LocateDatabase();
  std::string OpenFile(FileDialogRequest request);
  void WriteCloseSettings();
  void ToggleDownloadOption(bool& option, const SettingKey& key, unsigned command);
  void Build();
  RomEntry* EntryForItem(int index);

  MainWindowView& view_;
  MainWindowServices services_;
  std::unique_ptr<SettingsStore> store_;
  SettingsDatabase settingsDb_;
  TitleDatabase titleDb_;
  // List item data -> entry; the list box holds the order.
  std::unordered_map<std::uintptr_t, RomEntry> entries_;
  std::uintptr_t nextKey_ = 1;
  int selectedIndex_ = -1;
  std::int64_t totalBytes_ = 0;
  bool expanded_ = false;
  bool busy_ = false;
  DownloadChoices downloadChoices_;
  std::string settingsPath_;
  std::string savedListPath_;
};

}  // namespace zorbly::app
