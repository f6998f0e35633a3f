#pragma once
// A main window in memory: control states by id, a list box that moves its
// selection the way the platform's does, recorded message boxes and file
// dialogs that answer from a queue.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/app/main_window_view.h"
#include "core/cable/quiet_status.h"

namespace zorbly::app::testing {

class FakeStatusWindows : public cable::QuietStatus {
 public:
  void ShowMessage(const BuildMessage& message) override { messages.push_back(message); }
  std::vector<BuildMessage> messages;
};

struct MenuItem {
  unsigned command;
  std::string text;
  bool separatorBefore;
  bool operator==(const MenuItem&) const = default;
};

struct ListItem {
  std::string text;
  std::uintptr_t data;
};

class FakeMainWindowView : public MainWindowView {
 public:
  // Window state.
  std::string caption;
  std::map<int, std::string> strings{{kLocateEmulatorString, "Locate Korvatine.GBA..."},
                                     {kLocateGoodNesString, "Locate GoodNES database..."},
                                     {kLocateFamicartString, "Locate Famicart database..."}};
  std::vector<MenuItem> menu;
  std::set<unsigned> menuChecks;
  int toolsRuns = 0;
  std::function<void()> duringTools;
  std::map<ControlId, std::string> texts;
  std::map<ControlId, std::size_t> limits;
  std::set<ControlId> checked;
  std::set<ControlId> disabled;
  std::set<ControlId> readOnly;
  std::set<ControlId> hidden;
  std::optional<ControlId> focus;
  std::vector<ListItem> list;
  int selection = -1;
  std::vector<BuildMessage> messages;
  std::vector<BuildMessage> questions;  // Yes/No boxes, answered with yesToQuestions
  bool yesToQuestions = false;
  std::vector<FileDialogRequest> dialogs;
  std::deque<std::optional<FileDialogResult>> dialogAnswers;  // empty: cancel
  int width = 636;
  std::vector<bool> busyChanges;
  bool busy = false;
  bool ended = false;
  FakeStatusWindows status;

  void SetCaption(std::string_view text) override { caption = text; }
  std::string LoadResourceString(int id) override {
    auto found = strings.find(id);
    return found == strings.end() ? std::string() : found->second;
  }
  void AppendSystemMenuItem(unsigned command, std::string_view text, bool separatorBefore) override {
    menu.push_back({command, std::string(text), separatorBefore});
  }
  void SetSystemMenuCheck(unsigned command, bool on) override {
    if (on) menuChecks.insert(command); else menuChecks.erase(command);
  }
  void RunCartridgeTools() override {
    ++toolsRuns;
    if (duringTools) duringTools();
  }
  void SetText(ControlId id, std::string_view text) override { texts[id] = text; }
  // Counts characters as the platform's edits do, not UTF-8 bytes.
  std::string GetText(ControlId id, std::size_t maxChars) override {
    const std::string& text = texts[id];
    std::size_t end = 0, chars = 0;
    while (end < text.size() && chars < maxChars) {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      ++chars;
    }
    return text.substr(0, end);
  }
  void SetTextLimit(ControlId id, std::size_t maxChars) override { limits[id] = maxChars; }
  void SetChecked(ControlId id, bool on) override {
    if (on) checked.insert(id); else checked.erase(id);
  }
  bool IsChecked(ControlId id) override { return checked.count(id) != 0; }
  void SetEnabled(ControlId id, bool enabled) override {
    if (enabled) disabled.erase(id); else disabled.insert(id);
  }
  void SetReadOnly(ControlId id, bool on) override {
    if (on) readOnly.insert(id); else readOnly.erase(id);
  }
  void SetVisible(ControlId id, bool visible) override {
    if (visible) hidden.erase(id); else hidden.insert(id);
  }
  void SetFocus(ControlId id) override { focus = id; }

  int ListCount() override { return static_cast<int>(list.size()); }
  int ListInsert(int index, std::string_view text, std::uintptr_t data) override {
    if (index < 0 || index > ListCount()) index = ListCount();
    list.insert(list.begin() + index, {std::string(text), data});
    if (selection >= index) ++selection;
    return index;
  }
  void ListDelete(int index) override {
    list.erase(list.begin() + index);
    if (selection == index) selection = -1;
    else if (selection > index) --selection;
  }
  void ListClear() override {
    list.clear();
    selection = -1;
  }
  std::uintptr_t ListItemData(int index) override { return list.at(static_cast<std::size_t>(index)).data; }
  int ListSelection() override { return selection; }
  void ListSelect(int index) override { selection = index < ListCount() ? index : -1; }

  void ShowMessage(const BuildMessage& message) override { messages.push_back(message); }
  bool AskYesNo(const BuildMessage& question) override {
    questions.push_back(question);
    return yesToQuestions;
  }
  std::optional<FileDialogResult> RunFileDialog(const FileDialogRequest& request) override {
    dialogs.push_back(request);
    if (dialogAnswers.empty()) return std::nullopt;
    std::optional<FileDialogResult> answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
  }
  int WindowWidth() override { return width; }
  void SetWindowWidth(int newWidth) override { width = newWidth; }
  void SetBusy(bool on) override {
    busy = on;
    busyChanges.push_back(on);
  }
  cable::DownloadStatus& StatusWindows() override { return status; }
  void EndDialog() override { ended = true; }

  // Helpers for tests.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const ListItem& item : list) titles.push_back(item.text);
    return titles;
  }
  // A confirmed single choice of `path` ('\\' separated).
  void AnswerPath(const std::string& path) {
    std::size_t split = path.rfind('\\');
    dialogAnswers.push_back(FileDialogResult{path, path.substr(0, split), {path.substr(split + 1)}});
  }
  void AnswerCancel() { dialogAnswers.push_back(std::nullopt); }
};

}  // namespace zorbly::app::testing
