#include "core/app/session_console_tools.h"

#include <optional>

#include "core/console/cartridge_dump.h"
#include "core/console/cartridge_verify.h"
#include "core/console/save_erase.h"
#include "core/console/save_transfer.h"

namespace zorbly::app {
namespace {

const char* const kSaveUnanswered = "the cable stopped answering while asking for the backup memory";

BuildMessage Told(bool ok, const std::string& text) {
  return {text, cable::kDownloadCaption, ok ? MessageIcon::kInformation : MessageIcon::kError};
}

ToolResult Failure(const std::string& text) {
  ToolResult result;
  result.messages.push_back(Told(false, text));
  return result;
}

// The backup memory as the loader sees it now.
std::optional<console::SaveMemory> DetectSave(console::LoaderCalls& calls, const cable::CartridgeFacts& facts) {
  console::SaveMemory memory;
  std::uint32_t type = facts.saveType.value_or(0);
  if (!facts.saveType && calls.LoaderInfo(type) != cable::CableStatus::kOk) return std::nullopt;
  memory.type = type;
  if (calls.MapperInfo(memory.mapperPresent) != cable::CableStatus::kOk) return std::nullopt;
  return memory;
}

}  // namespace

template <typename Work>
ToolResult SessionConsoleTools::WithLoader(Work work) {
  // The session shows the waiting window and tells the user itself what
  // went wrong while connecting.
  cable::DownloadReport report = session_.StartLoader();
  if (!report.ok() || !report.cartridge) {
    ToolResult result;
    result.cancelled = report.result == cable::DownloadResult::kCancelled;
    return result;
  }
  console::LoaderCalls calls(session_.protocol());
  return work(calls, *report.cartridge);
}

ToolResult SessionConsoleTools::ReadCartridge(CartridgeReport& out) {
  return WithLoader([&](console::LoaderCalls& calls, const cable::CartridgeFacts& facts) {
    console::CartridgeMap map;
    map.cart = {facts.cartKind, facts.capacity, facts.blockSize};
    std::optional<console::SaveMemory> memory = DetectSave(calls, facts);
    if (!memory || console::ScanCartridge(calls, map) != cable::CableStatus::kOk) {
      return Failure("the cable stopped answering while reading the cartridge");
    }
    map.saveType = memory->type;
    out.text = console::FormatCartridgeMap(map);
    out.picture = console::DrawCartridgeMap(map);
    ToolResult result;
    result.ok = true;
    return result;
  });
}

template <typename Transfer>
ToolResult SessionConsoleTools::WithSave(Transfer transfer, const char* unanswered) {
  return WithLoader([&](console::LoaderCalls& calls, const cable::CartridgeFacts& facts) {
    std::optional<console::SaveMemory> memory = DetectSave(calls, facts);
    if (!memory) return Failure(unanswered);
    const std::string found = "backup memory: " + std::string(console::SaveTypeName(memory->type)) + " (type " +
                              std::to_string(memory->type) + ")";
    // The progress window stands for the transfer: its Cancel is honoured
    // until the backup memory is touched.
    status_.ShowProgress();
    status_.SetProgressRange(0, 100);
    status_.SetProgressPosition(0, "  0");
    ToolResult result;
    if (status_.CancelRequested()) {
      status_.RemoveProgress();
      result.cancelled = true;
      return result;
    }
    console::SaveOutcome outcome = transfer(calls, *memory);
    status_.SetProgressPosition(100, "100");
    status_.RemoveProgress();
    result.ok = outcome.ok;
    result.messages.push_back(Told(outcome.ok, found + "\n" + outcome.message));
    return result;
  });
}

ToolResult SessionConsoleTools::BackupSave(const std::string& path) {
  return WithSave([&](console::LoaderCalls& calls, const console::SaveMemory& memory) {
    return console::BackupSaveToFile(calls, fs_, memory, path);
  }, kSaveUnanswered);
}

ToolResult SessionConsoleTools::RestoreSave(const std::string& path) {
  return WithSave([&](console::LoaderCalls& calls, const console::SaveMemory& memory) {
    return console::RestoreSaveFromFile(calls, fs_, memory, path);
  }, kSaveUnanswered);
}

ToolResult SessionConsoleTools::VerifySave(const std::string& path) {
  return WithSave([&](console::LoaderCalls& calls, const console::SaveMemory& memory) {
    return console::VerifySaveAgainstFile(calls, fs_, memory, path);
  }, kSaveUnanswered);
}

ToolResult SessionConsoleTools::DumpCartridge(const std::string& path) {
  return WithLoader([&](console::LoaderCalls& calls, const cable::CartridgeFacts& facts) {
    const console::CartInfoAnswer cart{facts.cartKind, facts.capacity, facts.blockSize};
    // The save dialog asked before a file there may be replaced.
    const console::DumpOptions options{path, std::nullopt, std::nullopt, true};
    console::DumpOutcome outcome = console::DumpCartridge(calls, fs_, cart, options, status_);
    ToolResult result;
    result.ok = outcome.ok;
    result.cancelled = outcome.cancelled;
    result.messages.push_back(Told(outcome.ok, outcome.message));
    return result;
  });
}

ToolResult SessionConsoleTools::VerifyCartridge(const std::string& imagePath) {
  return WithLoader([&](console::LoaderCalls& calls, const cable::CartridgeFacts& facts) {
    const console::CartInfoAnswer cart{facts.cartKind, facts.capacity, facts.blockSize};
    console::VerifyOutcome outcome = console::VerifyCartridge(calls, fs_, cart, imagePath, status_);
    ToolResult result;
    result.ok = outcome.ok;
    result.messages.push_back(Told(outcome.ok, outcome.message));
    return result;
  });
}

ToolResult SessionConsoleTools::EraseSave(const std::string& keepBeside) {
  return WithSave(
      [&](console::LoaderCalls& calls, const console::SaveMemory& memory) {
        console::SaveEraseOptions options;
        options.keepBeside = keepBeside;
        return console::EraseSave(calls, fs_, memory, options);
      },
      "the cable stopped answering while asking for the backup memory; nothing was erased");
}

}  // namespace zorbly::app
