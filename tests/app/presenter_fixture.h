#pragma once
// A presenter over the fake view, a memory disk with Windows-style paths
// and the real INI store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/fake_main_window_view.h"
#include "core/app/main_window_presenter.h"
#include "core/common/crc32.h"
#include "core/io/memory_file_system.h"
#include "core/settings/ini_file_settings_store.h"
#include "core/settings/setting_keys.h"
#include "intake_fixture.h"

namespace zorbly::app::testing {

inline const std::string kStartDir = "C:\\work";
inline const std::string kIniPath = "C:\\work\\zorbly.ini";
inline const std::string kSavedPath = "C:\\work\\saved.txt";
inline const std::string kRomDir = "C:\\roms";

class PresenterTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs{'\\'};
  FakeMainWindowView view;
  std::unique_ptr<MainWindowPresenter> presenter;
  std::vector<std::string> downloads;
  DownloadResult downloadResult = DownloadResult::kFinished;
  std::vector<std::string> downloadNotes;  // what a finished download reports
  std::vector<DownloadChoices> downloadChoices;  // what each download was asked for
  bool withDownload = true;
  std::function<void()> duringDownload;
  bool askDuringDownload = false;  // the download asks the user one question
  std::vector<bool> askAnswers;

  // Starts the window with `ini` as the settings file (none when empty).
  void Start(const std::string& ini = "") {
    if (!ini.empty()) fs.SetFile(kIniPath, ini);
    MainWindowServices services;
    services.fs = &fs;
    services.openSettings = [this](const std::string& path) {
      return std::make_unique<IniFileSettingsStore>(fs, path);
    };
    services.fullPath = [](std::string_view name) { return kStartDir + "\\" + std::string(name); };
    if (withDownload) {
      services.download = [this](const std::string& path, cable::DownloadStatus& status,
                                 const DownloadChoices& choices, const cable::AskQuestion& ask) {
        downloadChoices.push_back(choices);
        if (askDuringDownload) askAnswers.push_back(ask(cable::DownloadQuestion::kOverwriteNextImage, "Overwrite?"));
        EXPECT_EQ(&status, &view.status);
        downloads.push_back(path);
        if (duringDownload) duringDownload();
        DownloadOutcome outcome(downloadResult);
        outcome.notes = downloadNotes;
        return outcome;
      };
    }
    services.programName = "Zorbly";
    presenter = std::make_unique<MainWindowPresenter>(view, std::move(services));
    presenter->Start();
  }

  std::string Setting(const SettingKey& key) {
    IniFileSettingsStore store(fs, kIniPath);
    return store.GetString(key.name, "<missing>", 16384);
  }

  // An iNES file of `size` bytes under kRomDir; returns its name.
  std::string Rom(const std::string& name, std::size_t size = 24592, std::uint8_t seed = 1) {
    fs.SetFile(kRomDir + "\\" + name, zorbly::testing::InesFile(size, seed));
    return name;
  }

  // CRC of the file Rom(name, size, seed) makes.
  static std::uint32_t RomCrc(std::size_t size = 24592, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes = zorbly::testing::InesFile(size, seed);
    return Crc32(std::span<const std::uint8_t>(bytes).subspan(16));
  }

  // A Famicart list with one record per (crc, title, flags, follow).
  struct Record {
    std::uint32_t crc;
    std::string title;
    int flags;
    int follow;
  };
  void FamicartFile(const std::string& path, const std::vector<Record>& records) {
    std::string text = "Checksum\xACNES rom title\xAC" "Color code\xAC" "Details\xACOptions\r\n";
    for (const Record& r : records) {
      char line[128];
      std::snprintf(line, sizeof line, "%08X\xAC%s\xAC\xAC\xAC|%i|%i\r\n", r.crc, r.title.c_str(), r.flags, r.follow);
      text += line;
    }
    fs.SetFile(path, text);
  }

  // Adds files of kRomDir through the add dialog.
  void Add(const std::vector<std::string>& names) {
    view.dialogAnswers.push_back(FileDialogResult{kRomDir, kRomDir, names});
    presenter->OnAddFiles();
  }

  // Roms named by their titles ("a" -> a.nes) added in order.
  void AddTitles(const std::vector<std::string>& titles) {
    std::vector<std::string> names;
    std::uint8_t seed = 1;
    for (const std::string& title : titles) names.push_back(Rom(title + ".nes", 24592, seed++));
    Add(names);
  }

  void Select(int index) {
    view.selection = index;
    presenter->OnSelectionChange();
  }

  bool PanelEnabled() {
    for (ControlId id : {kTitleEdit, kFollowAddressEdit, kNoCpuHackCheck, kPpuHackCheck, kPalCheck,
                         kFollowSpriteRadio, kFollowMemRadio}) {
      if (view.disabled.count(id)) return false;
    }
    return true;
  }
  bool PanelDisabled() {
    for (ControlId id : {kTitleEdit, kFollowAddressEdit, kNoCpuHackCheck, kPpuHackCheck, kPalCheck,
                         kFollowSpriteRadio, kFollowMemRadio}) {
      if (!view.disabled.count(id)) return false;
    }
    return true;
  }
};

}  // namespace zorbly::app::testing
