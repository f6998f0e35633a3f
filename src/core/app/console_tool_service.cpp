#include "core/app/console_tool_service.h"

#include "core/console/cartridge_verify.h"
#include "core/console/loader_answer_check.h"
#include "core/console/recovery_journal.h"
#include "remote_protocol.h"

namespace zorbly::app {

using console::ConsoleState;
using console::ToolOutcome;
using console::ToolReport;

// What the session shows while it connects goes to the tool's status; its
// own messages (they speak of a download) are not shown: the report says
// what happened in the tool's words.
class ConsoleToolService::Relay : public cable::DownloadStatus {
 public:
  explicit Relay(console::ToolStatus& status) : status_(status) {}
  void ShowWaiting() override { status_.ShowWaiting(); }
  void RemoveWaiting() override { status_.RemoveWaiting(); }
  void ShowProgress() override {}
  void RemoveProgress() override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int, const std::string&) override {}
  void ShowMessage(const BuildMessage&) override {}
  bool CancelRequested() override { return status_.CancelRequested(); }

 private:
  console::ToolStatus& status_;
};

// A running loader, and what it said about the slot.
struct ConsoleToolService::Loader {
  console::LoaderCalls& calls;
  console::CartInfoAnswer cart;
  std::optional<std::uint32_t> saveType;  // known right after an upload
};

namespace {

std::string LinkReason(cable::CableStatus status) {
  if (status == cable::CableStatus::kCancelled) return "a transfer was stopped by the cancel";
  return "the cable stopped answering (" + std::string(cable::CableStatusName(status)) + ")";
}

ToolReport Ended(ToolOutcome outcome, std::string text, cable::CableStatus link = cable::CableStatus::kOk) {
  return console::MakeReport(outcome, std::move(text), ConsoleState::kUntouched, link);
}

const std::string kRestart = "switch the console off, then on again while holding START and SELECT";

// Why no loader could be reached, in the tool's words.
ToolReport NotConnected(const std::string& what, const cable::DownloadReport& report) {
  const std::string cannot = "can't " + what + ": ";
  const std::string nothing = "; nothing was read or written";
  switch (report.result) {
    case cable::DownloadResult::kCancelled: return Ended(ToolOutcome::kCancelled, "cancelled while connecting" + nothing);
    case cable::DownloadResult::kCableNotFound:
      return Ended(ToolOutcome::kFailed, cannot + "the cable was not found or could not be opened" + nothing,
                   report.linkStatus);
    case cable::DownloadResult::kConsoleNotReady:
      return Ended(ToolOutcome::kFailed, cannot + "the console did not answer; " + kRestart + ", and try again");
    case cable::DownloadResult::kLoaderUnusable:
      return Ended(ToolOutcome::kFailed, cannot + "the console loader built into this program is unusable" + nothing);
    case cable::DownloadResult::kAnswerRejected: {
      // The session's sentence, in the tool's voice.
      std::string why = report.message.substr(0, report.message.find(" Nothing was written."));
      if (!why.empty() && why.back() == '.') why.pop_back();
      if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
      return Ended(ToolOutcome::kFailed, cannot + why + nothing, cable::CableStatus::kFailed);
    }
    case cable::DownloadResult::kCableNotAnswering:
    default:
      if (report.linkStatus == cable::CableStatus::kHeldElsewhere) {
        return Ended(ToolOutcome::kFailed, cannot + "another program holds the cable" + nothing, report.linkStatus);
      }
      return Ended(ToolOutcome::kFailed,
                   cannot + LinkReason(report.linkStatus) + " while connecting; check the cable, " + kRestart + ", and try again",
                   report.linkStatus);
  }
}

}  // namespace

ConsoleToolService::ConsoleToolService(cable::CableChannels& channels, cable::Clock& clock, FileSystem& fs,
                                       std::span<const std::uint8_t> loader, console::ToolStatus& status,
                                       ConsoleToolOptions options)
    : clock_(clock),
      fs_(fs),
      status_(status),
      consoleName_(options.virtualConsole ? "the virtual console" : "the console"),
      journals_(options.journals),
      relay_(std::make_unique<Relay>(status)),
      session_(std::make_unique<cable::DownloadSession>(channels, clock, fs, *relay_, loader)) {}

ConsoleToolService::~ConsoleToolService() = default;

// An interrupted download's journal for this cartridge is said first, with
// how to finish it; the tool then goes on (nothing it does touches what the
// journal keeps).
std::optional<std::string> ConsoleToolService::JournalNotice(console::LoaderCalls& calls,
                                                             const console::CartInfoAnswer& cart) {
  if (journals_ == nullptr || cart.kind < protocol::kCartIntelSingle) return std::nullopt;
  console::CheckedReadOutcome read;
  const console::JournalSearch search =
      console::FindJournalForCartridge(calls, *journals_, cart.kind, cart.capacity, cart.blockSize, read);
  if (!search.match) return std::nullopt;
  return "unfinished write: " + console::DescribeJournal(*search.match, *journals_) +
         " Download the same image again, or run zorbly cart recover, to finish it.";
}

template <typename Work>
ToolReport ConsoleToolService::WithLoader(const std::string& what, Work work) {
  timing_ = {};
  const cable::DownloadReport started = session_->StartLoader();
  status_.RemoveWaiting();
  if (!started.ok() || !started.cartridge) return NotConnected(what, started);
  const console::CartInfoAnswer cart{started.cartridge->cartKind, started.cartridge->capacity,
                                     started.cartridge->blockSize};
  console::LoaderCalls calls(session_->protocol());
  ToolReport report;
  if (std::optional<std::string> wrong = console::CheckCartInfo(cart)) {
    report = Ended(ToolOutcome::kFailed, "can't " + what + ": " + *wrong + "; nothing was read or written");
    report.linkStatus = cable::CableStatus::kFailed;  // the link is not to be trusted
  } else {
    Loader loader{calls, cart, started.cartridge->saveType};
    const std::optional<std::string> journal = JournalNotice(calls, cart);
    const std::uint64_t begun = clock_.NowMs();
    report = work(loader);
    timing_.ms = clock_.NowMs() - begun;
    if (journal) report.facts.insert(report.facts.begin(), *journal);
  }
  // After a transfer failed the loader may be stuck inside a call, taking
  // whatever comes next as its data: the next command must not talk to it
  // but wait for the console to be restarted.
  if (report.linkStatus != cable::CableStatus::kOk) {
    // A cancel that ended a transfer (a USB cable's) is still the user's cancel.
    if (report.linkStatus == cable::CableStatus::kCancelled) report.outcome = ToolOutcome::kCancelled;
    if (report.linkStatus != cable::CableStatus::kDisconnected &&
        report.linkStatus != cable::CableStatus::kHeldElsewhere) {
      (void)session_->protocol().WriteVariable(cable::CableVariable::kSession, 0);
    }
    report.text += "; before the next try, " + kRestart;
  }
  return report;
}

template <typename Work>
ToolReport ConsoleToolService::WithSave(const std::string& what, Work work) {
  return WithLoader(what, [&](Loader& loader) {
    // The save type decides how much is read and what is written: asked
    // twice (a running loader's was never told), and the mapper twice.
    const std::string cannot = "can't " + what + ": ";
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    cable::CableStatus s = cable::CableStatus::kOk;
    if (loader.saveType) first = *loader.saveType;
    else s = loader.calls.LoaderInfo(first);
    if (s == cable::CableStatus::kOk) s = loader.calls.LoaderInfo(second);
    console::SaveMemory memory{first, false};
    bool mapperAgain = false;
    if (s == cable::CableStatus::kOk) s = loader.calls.MapperInfo(memory.mapperPresent);
    if (s == cable::CableStatus::kOk) s = loader.calls.MapperInfo(mapperAgain);
    if (s != cable::CableStatus::kOk) {
      ToolReport report = Ended(ToolOutcome::kFailed,
                                cannot + LinkReason(s) + " while asking for the backup memory; nothing was read or written", s);
      report.console = ConsoleState::kUnchanged;
      return report;
    }
    std::optional<std::string> wrong = console::CheckSaveTypeAnswer(first);
    if (!wrong && (first != second || memory.mapperPresent != mapperAgain)) {
      wrong = "the loader answered differently when asked again what the backup memory is";
    }
    if (wrong) {
      ToolReport report = Ended(ToolOutcome::kFailed, cannot + *wrong + "; nothing was read or written",
                                cable::CableStatus::kFailed);
      report.console = ConsoleState::kUnchanged;
      return report;
    }
    console::SaveToolContext context{loader.calls, fs_, status_, memory, consoleName_};
    ToolReport report = work(context);
    report.facts.insert(report.facts.begin(), "backup memory: " + console::SaveMemoryName(memory) + " (type " +
                                                  std::to_string(memory.type) + ")");
    return report;
  });
}

ToolReport ConsoleToolService::ReadCartridge(CartridgeReport& out) {
  return WithLoader("read the cartridge", [&](Loader& loader) {
    console::ToolProgress progress(status_, 1);
    // The scan is a run of short calls with nothing to undo, but it has no
    // pieces to stop between.
    progress.Begin(console::ToolPhase::kRead, "Reading the cartridge...", false);
    console::CartridgeMap map;
    map.cart = loader.cart;
    std::uint32_t saveType = loader.saveType.value_or(0);
    cable::CableStatus s = loader.saveType ? cable::CableStatus::kOk : loader.calls.LoaderInfo(saveType);
    if (s == cable::CableStatus::kOk) s = console::ScanCartridge(loader.calls, map);
    progress.Advance(1);
    progress.End();
    if (s != cable::CableStatus::kOk) {
      ToolReport report = Ended(ToolOutcome::kFailed, "can't read the cartridge: " + LinkReason(s), s);
      report.console = ConsoleState::kUnchanged;
      return report;
    }
    if (console::CheckSaveTypeAnswer(saveType)) saveType = 0;  // shown as none rather than a number it can't be
    map.saveType = saveType;
    out.text = console::FormatCartridgeMap(map);
    out.picture = console::DrawCartridgeMap(map);
    out.capacity = loader.cart.kind >= protocol::kCartIntelSingle ? loader.cart.capacity : 0;
    ToolReport report = Ended(ToolOutcome::kDone, "read the cartridge");
    report.console = ConsoleState::kUnchanged;
    return report;
  });
}

ToolReport ConsoleToolService::DumpCartridge(const console::DumpOptions& options) {
  return WithLoader("dump the cartridge", [&](Loader& loader) {
    console::DumpOutcome outcome = console::DumpCartridge(loader.calls, fs_, loader.cart, options, status_);
    timing_.bytes = outcome.bytes;
    return outcome.report;
  });
}

ToolReport ConsoleToolService::VerifyCartridge(const std::string& imagePath) {
  return WithLoader("compare the cartridge with " + imagePath, [&](Loader& loader) {
    return console::VerifyCartridge(loader.calls, fs_, loader.cart, imagePath, status_).report;
  });
}

ToolReport ConsoleToolService::BackupSave(const std::string& path) {
  return WithSave("back up the save", [&](console::SaveToolContext& c) { return console::BackupSave(c, path); });
}

ToolReport ConsoleToolService::VerifySave(const std::string& path) {
  return WithSave("compare the save with " + path,
                  [&](console::SaveToolContext& c) { return console::VerifySave(c, path); });
}

ToolReport ConsoleToolService::RestoreSave(const std::string& path) {
  return WithSave("restore the save", [&](console::SaveToolContext& c) { return console::RestoreSave(c, path); });
}

ToolReport ConsoleToolService::EraseSave(const console::SaveEraseOptions& options) {
  return WithSave("erase the save", [&](console::SaveToolContext& c) { return console::EraseSave(c, options); });
}

}  // namespace zorbly::app
