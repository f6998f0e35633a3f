/*
 * Runs the flash steps around a download's write. KeepFlashSave learns the save type, from the
 * loader's earlier word or by asking twice, and copies a save that lives in the cartridge's own
 * flash to a new file before anything is written. CheckFlashImage then verifies the written image,
 * or writes only the changed blocks, and puts the outcome in `notes` or `message`.
 */
#include "core/console/flash_download_tools.h"

#include "core/console/cartridge_facts_check.h"
#include "core/console/link_problem.h"
#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#include "remote_protocol.h"

namespace zorbly::console {

bool KeepFlashSave(cable::CableProtocol& protocol, FileSystem& fs, const std::string& imagePath,
                   std::optional<std::uint32_t> knownSaveType, std::vector<std::string>& notes,
                   std::string& message) {
  LoaderCalls calls(protocol);
  // A type the loader already gave is used as given; it is asked only when none is known.
  std::uint32_t saveType = knownSaveType.value_or(0);
  if (!knownSaveType) {
    // Asked twice: a garbled type could skip keeping a save the write erases.
    std::uint32_t again = 0;
    cable::CableStatus s = calls.LoaderInfo(saveType);
    if (s == cable::CableStatus::kOk) s = calls.LoaderInfo(again);
    if (s != cable::CableStatus::kOk) {
      message = LinkProblem(s) + " Nothing was written.";
      return false;
    }
    // The answer must pass CheckSaveType and both answers must match before the type decides
    // anything.
    if (std::string problem = CheckSaveType(saveType); !problem.empty() || saveType != again) {
      message = (problem.empty() ? "The console gave two different save types when asked twice; the link garbled "
                                   "an answer."
                                 : problem) +
                " Nothing was written.";
      return false;
    }
  }
  // Only a save kept in the cartridge's flash is at risk from the write; every other type goes on
  // with nothing kept.
  if (saveType != protocol::kSaveCartFlash) return true;

  SaveMemory memory;
  memory.type = saveType;
  // A fresh path beside the image, so no earlier file is overwritten.
  const std::string savePath = FreshPathBeside(fs, imagePath, "save");
  SaveOutcome kept = BackupSaveToFile(calls, fs, memory, savePath);
  if (!kept.ok) {
    message = "The cartridge keeps its save in its own flash, and keeping a copy first failed: " + kept.message +
              " Nothing was written.";
    return false;
  }
  notes.push_back("The cartridge keeps its save in its flash; a copy is in " + savePath + ".");
  return true;
}

bool CheckFlashImage(cable::CableProtocol& protocol, const FlashImage& target, bool changedOnly,
                     FlashCheckReport& check, std::vector<std::string>& notes, std::string& message) {
  LoaderCalls calls(protocol);
  // Cleared so no earlier run's counts or blocks reach the description.
  check = {};
  cable::CableStatus s = changedOnly ? WriteChangedBlocks(calls, target, check) : VerifyFlash(calls, target, check);
  if (s != cable::CableStatus::kOk) {
    message = LinkProblem(s) + " The cartridge may hold a partial image.";
    return false;
  }
  if (!check.ok()) {
    message = DescribeCheck(check, changedOnly);
    return false;
  }
  notes.push_back(DescribeCheck(check, changedOnly));
  return true;
}

}  // namespace zorbly::console
