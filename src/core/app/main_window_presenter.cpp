/*
 * Drives the main window: Start fills the system menu and controls, opens the settings store and
 * reads the title and settings databases, and entries_ maps each list item's data key to its ROM
 * entry so the list box and the entries stay in step through adding, removing, moving and sorting.
 * CommitSelectedEntry writes the shown entry's controls back to the entry and the settings
 * database before the selection changes, a sort or a build. busy_ makes most handlers do nothing
 * while a build or the Cartridge tools run. store_ is set only in Start, so Start must come before
 * any handler that uses the store.
 */
#include "core/app/main_window_presenter.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "core/build/image_builder.h"
#include "core/common/scan_number.h"
#include "core/romlist/rom_intake.h"
#include "core/romlist/rom_list.h"
#include "core/romlist/saved_list.h"
#include "core/settings/setting_keys.h"

namespace zorbly::app {

namespace {

// The title edit limits typed characters; FitTitle later fits the text to the image's title field.
constexpr std::size_t kTitleEditLimit = 31;
// Typing is limited to 4 characters, while CommitSelectedEntry reads with the larger
// kFollowReadLimit.
constexpr std::size_t kFollowEditLimit = 4;
// The follow-address edit is read this far; anything a user can type fits.
constexpr std::size_t kFollowReadLimit = 7;
constexpr std::size_t kSplashReadLimit = 16383;
// The output edit is read whole: a cut path would name another file.
constexpr std::size_t kOutputReadLimit = 16383;

const char* const kShowText = "More >>";
const char* const kHideText = "<< Hide";

// Whole kilobytes, rounded down: 1500 bytes shows "1k", 1023 shows "0k".
std::string Kilobytes(std::int64_t bytes) { return std::to_string(bytes / 1024) + "k"; }

// A setting counts as checked when its integer value is non-zero; a missing one reads as 0,
// unchecked.
bool CheckFrom(SettingsStore& store, const SettingKey& key) {
  return store.GetInt(key.name, 0) != 0;
}

std::string StringFrom(SettingsStore& store, const SettingKey& key) {
  return store.GetString(key.name, key.defaultValue, key.readSize);
}

// Case-insensitive for A-Z only, unsigned bytes, a prefix first.
bool TitleLess(const std::string& a, const std::string& b) {
  // Only ASCII A-Z fold to lower case; every other byte compares by its unsigned value, and a
  // shorter string that is a prefix sorts first, so "abc" comes before "abcd".
  auto lower = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

// The pattern is both the first filter's label and its match; an all-files filter always follows
// it.
FileDialogRequest OpenRequest(std::string title, std::string pattern, std::uint32_t flags) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpen;
  request.title = std::move(title);
  request.filters = {{pattern, pattern}, {"*.*", "*.*"}};
  request.flags = flags;
  return request;
}

}  // namespace

MainWindowPresenter::MainWindowPresenter(MainWindowView& view, MainWindowServices services)
    : view_(view), services_(std::move(services)) {}

MainWindowPresenter::~MainWindowPresenter() = default;

void MainWindowPresenter::Start() {
  view_.SetCaption(kWindowCaption);

  // A resource string that loads empty leaves its item out; both database items use
  // kLocateDatabaseCommand, and LocateDatabase tells the file kinds apart by reading the chosen
  // file.
  std::string text = view_.LoadResourceString(kLocateEmulatorString);
  if (!text.empty()) view_.AppendSystemMenuItem(kLocateEmulatorCommand, text, true);
  text = view_.LoadResourceString(kLocateGoodNesString);
  if (!text.empty()) view_.AppendSystemMenuItem(kLocateDatabaseCommand, text, false);
  text = view_.LoadResourceString(kLocateFamicartString);
  if (!text.empty()) view_.AppendSystemMenuItem(kLocateDatabaseCommand, text, false);
  view_.AppendSystemMenuItem(kVerifyWriteCommand, kVerifyWriteText, true);
  view_.AppendSystemMenuItem(kChangedOnlyCommand, kChangedOnlyText, false);
  view_.AppendSystemMenuItem(kCartridgeToolsCommand, kCartridgeToolsText, true);

  view_.SetTextLimit(kTitleEdit, kTitleEditLimit);
  view_.SetTextLimit(kFollowAddressEdit, kFollowEditLimit);

  // With nothing selected, ShowSelectedEntry empties the entry controls and disables them.
  selectedIndex_ = -1;
  totalBytes_ = 0;
  ShowSelectedEntry();

  // Setting expanded_ and then toggling leaves the panel hidden and the window at half the width
  // it had.
  expanded_ = true;
  OnToggleDetailPanel();

  // With no fullPath service, or when it gives an empty result, the bare name is used.
  auto resolve = [&](std::string_view name) {
    std::string full = services_.fullPath ? services_.fullPath(name) : std::string();
    return full.empty() ? std::string(name) : full;
  };
  settingsPath_ = resolve(kSettingsFileName);
  savedListPath_ = resolve(kSavedListFileName);
  store_ = services_.openSettings(settingsPath_);

  ApplySettings();
  LoadDatabases();
  // The check was just set from the stored setting by ApplySettings, so the saved list is restored
  // only when that setting is on.
  if (view_.IsChecked(kSaveListCheck)) RestoreList();
}

void MainWindowPresenter::ApplySettings() {
  SettingsStore& store = *store_;
  view_.SetChecked(kFlag190kCheck, CheckFrom(store, setting::kFlag190k));
  view_.SetChecked(kSaveListCheck, CheckFrom(store, setting::kSaveList));
  view_.SetChecked(kAutonumberCheck, CheckFrom(store, setting::kAutonumber));
  view_.SetText(kOutputEdit, StringFrom(store, setting::kOutputFile));
  view_.SetText(kSplashEdit, StringFrom(store, setting::kSplashFile));
  view_.SetChecked(kSplashCheck, CheckFrom(store, setting::kUseSplash));
  // Must follow setting the splash check, since it reads that check for the edit's read-only state
  // and the total.
  UpdateSplashControls();
  view_.SetChecked(kDownloadCheck, CheckFrom(store, setting::kUseDownload));
  downloadChoices_.verify = CheckFrom(store, setting::kVerifyWrite);
  downloadChoices_.changedOnly = CheckFrom(store, setting::kChangedOnly);
  view_.SetSystemMenuCheck(kVerifyWriteCommand, downloadChoices_.verify);
  view_.SetSystemMenuCheck(kChangedOnlyCommand, downloadChoices_.changedOnly);
}

// The option lives in downloadChoices_, so the next download sees the new value without reading
// the store again.
void MainWindowPresenter::ToggleDownloadOption(bool& option, const SettingKey& key, unsigned command) {
  option = !option;
  // Written at once, as the window's other commands write theirs.
  store_->WriteString(key.name, option ? "1" : "0");
  view_.SetSystemMenuCheck(command, option);
}

// An empty GoodNes setting reads no GoodNes file; an empty famicart setting falls back to the
// default name, resolved by fullPath when it can be, and that name is written back so the setting
// is filled next time.
void MainWindowPresenter::LoadDatabases() {
  SettingsStore& store = *store_;
  FileSystem& fs = *services_.fs;
  std::string goodnes = StringFrom(store, setting::kGoodNes);
  if (!goodnes.empty()) titleDb_.ReadGoodNesFile(fs, goodnes);

  std::string famicart = StringFrom(store, setting::kFamicart);
  if (famicart.empty()) {
    std::string fallback = services_.fullPath ? services_.fullPath(kDefaultFamicartFileName) : std::string();
    famicart = fallback.empty() ? std::string(kDefaultFamicartFileName) : fallback;
    store.WriteString(setting::kFamicart.name, famicart);
  }
  ReadDatabaseFile(fs, famicart, settingsDb_, titleDb_);
}

void MainWindowPresenter::RestoreList() {
  RomList restored;
  RestoreSavedList(*services_.fs, savedListPath_, settingsDb_, titleDb_, restored);
  // Going through AppendEntry gives each restored entry a key and adds its size to the total.
  for (const RomEntry& entry : restored.entries()) AppendEntry(entry);
}

// A list item's data is its key in entries_; an index outside the list or a key with no entry
// gives null, which callers take as no entry.
RomEntry* MainWindowPresenter::EntryForItem(int index) {
  if (index < 0 || index >= view_.ListCount()) return nullptr;
  auto found = entries_.find(view_.ListItemData(index));
  return found == entries_.end() ? nullptr : &found->second;
}

const RomEntry* MainWindowPresenter::EntryAt(int index) { return EntryForItem(index); }

void MainWindowPresenter::AppendEntry(RomEntry entry) {
  // Keys come from a counter, so each appended entry gets a new one; size and title are copied
  // before the entry is moved into the map.
  std::uintptr_t key = nextKey_++;
  std::int32_t size = entry.size;
  std::string title = entry.title;
  entries_.emplace(key, std::move(entry));
  view_.ListInsert(-1, title, key);
  totalBytes_ += size;
  UpdateTotalLabel();
  // Only with nothing selected does the list select item 0, so adding files to an empty list
  // selects its first entry.
  if (selectedIndex_ == -1) {
    view_.ListSelect(0);
    selectedIndex_ = 0;
    ShowSelectedEntry();
  }
}

void MainWindowPresenter::AddFiles(const std::shared_ptr<const std::string>& directory,
                                   std::string_view fileName) {
  Result<RomEntry, IntakeRefusal> entry =
      AddRomFile(*services_.fs, settingsDb_, titleDb_, directory, fileName);
  // A refused file is dropped here with no message.
  if (entry) AppendEntry(std::move(entry).value());
}

void MainWindowPresenter::ShowSelectedEntry() {
  static constexpr ControlId kEntryControls[] = {kTitleEdit,      kFollowAddressEdit, kNoCpuHackCheck,
                                                 kPpuHackCheck,   kPalCheck,          kFollowSpriteRadio,
                                                 kFollowMemRadio};
  const RomEntry* entry = EntryForItem(selectedIndex_);
  if (!entry) {
    view_.SetText(kTitleEdit, "");
    view_.SetText(kFileNameLabel, "");
    view_.SetText(kSizeLabel, "");
    view_.SetText(kFollowAddressEdit, "");
    for (ControlId id : kEntryControls) {
      view_.SetEnabled(id, false);
      // Check boxes and radios are cleared as well as disabled; the two edits were emptied above.
      if (id != kTitleEdit && id != kFollowAddressEdit) view_.SetChecked(id, false);
    }
    return;
  }
  view_.SetText(kTitleEdit, entry->title);
  view_.SetText(kFileNameLabel, entry->fileName);
  view_.SetText(kSizeLabel, Kilobytes(entry->size));
  view_.SetText(kFollowAddressEdit, std::to_string(entry->followAddress));
  for (ControlId id : kEntryControls) view_.SetEnabled(id, true);
  std::uint32_t flags = static_cast<std::uint32_t>(entry->flags);
  view_.SetChecked(kNoCpuHackCheck, (flags & kFlagNoCpuHack) != 0);
  view_.SetChecked(kPpuHackCheck, (flags & kFlagPpuHack) != 0);
  view_.SetChecked(kPalCheck, (flags & kFlagPal) != 0);
  // Exactly one of the two follow radios is checked, by the one flag bit.
  bool followMemory = (flags & kFlagFollowMemory) != 0;
  view_.SetChecked(kFollowSpriteRadio, !followMemory);
  view_.SetChecked(kFollowMemRadio, followMemory);
}

void MainWindowPresenter::CommitSelectedEntry() {
  RomEntry* entry = EntryForItem(selectedIndex_);
  if (!entry) return;
  std::string follow = view_.GetText(kFollowAddressEdit, kFollowReadLimit);
  // A follow address ScanInt can't read leaves the entry's old value.
  if (std::optional<ScannedNumber> number = ScanInt(follow))
    entry->followAddress = static_cast<std::int32_t>(number->value);

  // Flags are rebuilt from the four controls alone, so any other bits the entry held are cleared.
  std::uint32_t flags = 0;
  if (view_.IsChecked(kNoCpuHackCheck)) flags |= kFlagNoCpuHack;
  if (view_.IsChecked(kPpuHackCheck)) flags |= kFlagPpuHack;
  if (view_.IsChecked(kPalCheck)) flags |= kFlagPal;
  if (view_.IsChecked(kFollowMemRadio)) flags |= kFlagFollowMemory;
  entry->flags = static_cast<std::int32_t>(flags);

  settingsDb_.UpdateSettingsFromEntry(entry->crc, entry->title, entry->flags, entry->followAddress);
}

void MainWindowPresenter::UpdateTotalLabel() {
  std::int64_t total = totalBytes_;
  // The splash screen's size counts only while its check is on.
  if (view_.IsChecked(kSplashCheck)) total += static_cast<std::int64_t>(kSplashSize);
  view_.SetText(kTotalLabel, Kilobytes(total));
}

void MainWindowPresenter::UpdateSplashControls() {
  view_.SetReadOnly(kSplashEdit, !view_.IsChecked(kSplashCheck));
  UpdateTotalLabel();
}

bool MainWindowPresenter::OnSysCommand(unsigned command) {
  // The low four bits of a system command are cleared before matching, since the system uses them
  // internally; each known command returns true even when busy, others false for default handling.
  switch (command & 0xFFF0u) {
    case kLocateEmulatorCommand:
      if (!busy_) LocateEmulator();
      return true;
    case kLocateDatabaseCommand:
      if (!busy_) LocateDatabase();
      return true;
    case kVerifyWriteCommand:
      if (!busy_) ToggleDownloadOption(downloadChoices_.verify, setting::kVerifyWrite, kVerifyWriteCommand);
      return true;
    case kChangedOnlyCommand:
      if (!busy_) ToggleDownloadOption(downloadChoices_.changedOnly, setting::kChangedOnly, kChangedOnlyCommand);
      return true;
    case kCartridgeToolsCommand:
      if (!busy_) {
        // busy_ stays set across the modal tools dialog, so the window's other handlers do nothing
        // meanwhile.
        busy_ = true;
        view_.RunCartridgeTools();
        busy_ = false;
      }
      return true;
    default:
      return false;
  }
}

std::string MainWindowPresenter::OpenFile(FileDialogRequest request) {
  std::optional<FileDialogResult> result = view_.RunFileDialog(request);
  // A cancelled dialog gives an empty path, which every caller takes as no choice.
  return result ? result->path : std::string();
}

void MainWindowPresenter::LocateEmulator() {
  std::string path = OpenFile(OpenRequest("Locate Korvatine.GBA...", "Korvatine.GBA",
                                          kOfnExplorer | kOfnFileMustExist | kOfnHideReadOnly));
  if (!path.empty()) store_->WriteString(setting::kKorvatine.name, path);
}

void MainWindowPresenter::LocateDatabase() {
  std::string path = OpenFile(
      OpenRequest("", "*.lst;*.db;*.dat", kOfnExplorer | kOfnFileMustExist | kOfnHideReadOnly));
  if (path.empty()) return;
  // The file's kind, as ReadDatabaseFile finds it, picks the setting that records the path; a file
  // of neither kind is not recorded.
  switch (ReadDatabaseFile(*services_.fs, path, settingsDb_, titleDb_)) {
    case DatabaseFileKind::kGoodNes:
      store_->WriteString(setting::kGoodNes.name, path);
      break;
    case DatabaseFileKind::kFamicart:
      store_->WriteString(setting::kFamicart.name, path);
      break;
    case DatabaseFileKind::kNone:
      break;
  }
}

void MainWindowPresenter::OnAddFiles() {
  if (busy_) return;
  const SettingKey& lastdir = setting::kLastDir;
  FileDialogRequest request = OpenRequest(
      "Add NES files...", "*.NES", kOfnExplorer | kOfnFileMustExist | kOfnAllowMultiSelect | kOfnHideReadOnly);
  request.initialDirectory = StringFrom(*store_, lastdir);
  std::optional<FileDialogResult> result = view_.RunFileDialog(request);
  if (!result) return;
  auto directory = std::make_shared<const std::string>(result->directory);
  for (const std::string& name : result->fileNames) {
    // An empty name ends the list, and no later names are added.
    if (name.empty()) break;
    AddFiles(directory, name);
  }
  // The dialog's folder becomes the last folder even when every file was refused.
  store_->WriteString(lastdir.name, *directory);
}

void MainWindowPresenter::OnDropFiles(const std::vector<std::string>& paths) {
  if (busy_ || paths.empty()) return;
  const char separator = services_.fs->PathSeparator();
  // Each file keeps its own folder; files from one folder share its copy.
  std::shared_ptr<const std::string> directory;
  // The folder of the first full path is the one stored as the last folder.
  std::shared_ptr<const std::string> first;
  for (const std::string& path : paths) {
    std::size_t split = path.rfind(separator);
    // A path without a separator is skipped and sets no folder.
    if (split == std::string::npos) continue;  // not a full path
    std::string_view folder = std::string_view(path).substr(0, split);
    std::string_view name = std::string_view(path).substr(split + 1);
    // A new string is made only when the folder differs from the previous path's, so a folder seen
    // again after another gets its own copy.
    if (!directory || *directory != folder) directory = std::make_shared<const std::string>(folder);
    if (!first) first = directory;
    AddFiles(directory, name);
  }
  if (first) store_->WriteString(setting::kLastDir.name, *first);
}

void MainWindowPresenter::OnSelectionChange() {
  if (busy_) return;
  // Committing before reading the new selection sends the edits to the entry that was shown, not
  // the one now selected.
  CommitSelectedEntry();
  selectedIndex_ = view_.ListSelection();
  ShowSelectedEntry();
}

void MainWindowPresenter::OnListDoubleClick() {
  if (busy_) return;
  OnToggleDetailPanel();
}

void MainWindowPresenter::OnTitleKillFocus() {
  if (busy_) return;
  RomEntry* entry = EntryForItem(selectedIndex_);
  if (!entry) return;
  // The edit counts characters, the image's title field bytes.
  const std::string typed = view_.GetText(kTitleEdit, kTitleEditLimit);
  // FitTitle may change what was typed; the edit is rewritten only when it did.
  entry->title = FitTitle(typed);
  if (entry->title != typed) view_.SetText(kTitleEdit, entry->title);
  std::uintptr_t key = view_.ListItemData(selectedIndex_);
  // The item is deleted and put back at the same index with the same key so the list shows the new
  // title, then selected again.
  view_.ListDelete(selectedIndex_);
  view_.ListInsert(selectedIndex_, entry->title, key);
  view_.ListSelect(selectedIndex_);
  settingsDb_.UpdateSettingsFromEntry(entry->crc, entry->title, entry->flags, entry->followAddress);
}

void MainWindowPresenter::OnRemove() {
  if (busy_) return;
  int index = view_.ListSelection();
  if (index < 0) return;
  std::uintptr_t key = view_.ListItemData(index);
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    totalBytes_ -= found->second.size;
    entries_.erase(found);
  }
  view_.ListDelete(index);
  // Removing the last item selects the new last one; removing the only item gives -1, so
  // ShowSelectedEntry clears the controls.
  if (index > view_.ListCount() - 1) --index;
  view_.ListSelect(index);
  selectedIndex_ = index;
  ShowSelectedEntry();
  UpdateTotalLabel();
}

int MainWindowPresenter::OnMoveDelta(int delta) {
  // Every path returns 1.
  if (busy_) return 1;
  int index = view_.ListSelection();
  if (index < 0) return 1;
  // The neighbour swaps places with the selected entry, which keeps its
  // item, its selection and its panel.
  int neighbour = delta < 0 ? index - 1 : index + 1;
  if (neighbour < 0 || neighbour >= view_.ListCount()) return 1;
  std::uintptr_t key = view_.ListItemData(neighbour);
  const RomEntry* moved = EntryForItem(neighbour);
  // A neighbour without an entry goes back with empty text.
  std::string text = moved ? moved->title : std::string();
  view_.ListDelete(neighbour);
  view_.ListInsert(index, text, key);
  view_.ListSelect(neighbour);
  selectedIndex_ = neighbour;
  view_.SetFocus(kMoveUpDown);
  return 1;
}

void MainWindowPresenter::OnSort() {
  if (busy_) return;
  int count = view_.ListCount();
  if (count == 0) return;
  // Committing first keeps the selected entry's edits, since ShowSelectedEntry afterwards reloads
  // the controls from item 0.
  CommitSelectedEntry();
  std::vector<std::uintptr_t> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) keys.push_back(view_.ListItemData(i));
  // stable_sort keeps entries with equal titles in their current order.
  std::stable_sort(keys.begin(), keys.end(), [&](std::uintptr_t a, std::uintptr_t b) {
    return TitleLess(entries_.at(a).title, entries_.at(b).title);
  });
  view_.ListClear();
  for (std::uintptr_t key : keys) view_.ListInsert(-1, entries_.at(key).title, key);
  view_.ListSelect(0);
  selectedIndex_ = 0;
  ShowSelectedEntry();
}

void MainWindowPresenter::OnSplashCheck() {
  if (busy_) return;
  UpdateSplashControls();
}

void MainWindowPresenter::OnChooseOutput() {
  if (!busy_) ChooseOutput();
}

void MainWindowPresenter::ChooseOutput() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSave;
  request.filters = {{"*.GBA", "*.GBA"}, {"*.*", "*.*"}};
  request.defaultExtension = "GBA";
  request.initialDirectory = ".";
  request.flags = kOfnExplorer | kOfnHideReadOnly;
  std::string path = OpenFile(request);
  if (!path.empty()) view_.SetText(kOutputEdit, path);
}

void MainWindowPresenter::OnChooseSplash() {
  if (busy_) return;
  std::string path = OpenFile(OpenRequest("Choose splash screen...", "*.raw;*.bin",
                                          kOfnExplorer | kOfnFileMustExist | kOfnHideReadOnly));
  if (!path.empty()) view_.SetText(kSplashEdit, path);
}

void MainWindowPresenter::OnToggleDetailPanel() {
  // The width doubles on expanding and halves on collapsing, from whatever width the window has:
  // 400 becomes 800 and back to 400.
  int width = view_.WindowWidth();
  expanded_ = !expanded_;
  view_.SetText(kToggleButton, expanded_ ? kHideText : kShowText);
  // Controls beyond the edge must not take the focus (Tab, Space).
  if (expanded_) view_.SetWindowWidth(width * 2);
  for (ControlId id : kPanelControls) view_.SetVisible(id, expanded_);
  if (!expanded_) view_.SetWindowWidth(width / 2);
}

void MainWindowPresenter::OnBuild() {
  if (busy_) return;
  // Every early return inside Build still reaches the lines that clear busy_ and the view's busy
  // state.
  busy_ = true;
  view_.SetBusy(true);
  Build();
  view_.SetBusy(false);
  busy_ = false;
}

void MainWindowPresenter::Build() {
  int count = view_.ListCount();
  if (count == 0) {
    view_.ShowMessage(kEmptyListMessage);
    return;
  }
  // Committed so the image is built with the shown entry's current flags and follow address.
  CommitSelectedEntry();

  std::vector<RomEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Items without an entry are left out of the build.
    if (const RomEntry* entry = EntryForItem(i)) entries.push_back(*entry);
  }

  BuildOptions options;
  options.outputPath = view_.GetText(kOutputEdit, kOutputReadLimit);
  options.autonumber = view_.IsChecked(kAutonumberCheck);
  options.flagSmall = view_.IsChecked(kFlag190kCheck);
  options.useSplash = view_.IsChecked(kSplashCheck);
  if (options.useSplash) options.splashPath = view_.GetText(kSplashEdit, kSplashReadLimit);
  options.saveList = view_.IsChecked(kSaveListCheck);
  options.savedListPath = savedListPath_;
  options.programName = services_.programName;
  options.storeOutputPath = true;
  options.rewriteSettingsFile = true;

  BuildHooks hooks;
  // The builder can ask for an output path; the edit's text is returned, which is the old text
  // when the dialog was cancelled.
  hooks.chooseOutput = [this] {
    ChooseOutput();
    return view_.GetText(kOutputEdit, kOutputReadLimit);
  };
  hooks.locateEmulator = [this] { LocateEmulator(); };

  BuildOutcome outcome = BuildImage(std::span<const RomEntry>(entries), options, *store_,
                                    *services_.fs, settingsDb_, hooks);
  std::span<const BuildMessage> messages(outcome.messages);
  // On any other status every message is shown and no download is tried.
  if (outcome.status != BuildStatus::kDone) {
    for (const BuildMessage& message : messages) view_.ShowMessage(message);
    return;
  }
  // "Done!" comes last, after the download.
  for (const BuildMessage& message : messages.first(messages.size() - 1)) view_.ShowMessage(message);
  if (view_.IsChecked(kDownloadCheck)) {
    // Without a download service the user sees the cable-missing message, and "Done!" is not
    // shown.
    if (!services_.download) {
      view_.ShowMessage(kCableMissingMessage);
      return;
    }
    // The download reports its own failures; the window then stays as it
    // was, without "Done!".
    const DownloadOutcome download = services_.download(outcome.outputPath, view_.StatusWindows(), downloadChoices_);
    if (download.result != DownloadResult::kFinished) return;
    if (!download.notes.empty()) {
      std::string text;
      // Notes are joined by newlines into one message.
      for (const std::string& note : download.notes) text += (text.empty() ? "" : "\n") + note;
      view_.ShowMessage({text, kOwnCaption, MessageIcon::kNone});
    }
  }
  view_.ShowMessage(messages.back());
}

void MainWindowPresenter::WriteCloseSettings() {
  SettingsStore& store = *store_;
  auto writeCheck = [&](const SettingKey& key, ControlId id) {
    // Each check is stored as "1" or "0", the form CheckFrom reads back as non-zero or zero.
    store.WriteString(key.name, view_.IsChecked(id) ? "1" : "0");
  };
  writeCheck(setting::kFlag190k, kFlag190kCheck);
  writeCheck(setting::kSaveList, kSaveListCheck);
  writeCheck(setting::kAutonumber, kAutonumberCheck);
  writeCheck(setting::kUseSplash, kSplashCheck);
  // Stored whole: a path cut short would name some other file.
  std::string splash = view_.GetText(kSplashEdit, kSplashReadLimit);
  // An empty splash path is not written, so the stored one stays.
  if (!splash.empty()) store.WriteString(setting::kSplashFile.name, splash);
}

void MainWindowPresenter::OnClose() {
  if (busy_) return;
  // store_ is null when Start has not run; settings are then not written, but the dialog still
  // ends.
  if (store_) WriteCloseSettings();
  view_.EndDialog();
}

}  // namespace zorbly::app
