/*
 * Erases the console's backup memory in three steps: an optional copy of what it holds into a new
 * file, a write of 0xFF over every byte, and a read back that must find only 0xFF. Each step that
 * fails returns at once with a message saying how far things got, naming the kept copy when there
 * is one.
 */
#include "core/console/save_erase.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/console/link_problem.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using cable::CableStatus;


std::string Hex(std::size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

}  // namespace

SaveOutcome EraseSave(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory, const SaveEraseOptions& options) {
  SaveOutcome outcome;
  const std::vector<std::uint32_t> sizes = SaveFileSizes(memory);
  if (sizes.empty()) {
    outcome.message = "No backup memory was found on the cartridge; nothing was erased.";
    return outcome;
  }
  // Every bank there is: banked SRAM behind a mapper is read and erased as two.
  const std::uint32_t bytes = sizes.back();
  std::vector<std::uint8_t> held;
  if (options.keepCopy) {
    if (CableStatus s = ReadSave(calls, memory, held, bytes); s != CableStatus::kOk) {
      outcome.linkStatus = s;
      outcome.message = LinkProblem(s) + " Nothing was erased.";
      return outcome;
    }
    // If the copy cannot be written, nothing is erased.
    const std::string keep = FreshPathBeside(fs, options.keepBeside, "before-erase");
    std::unique_ptr<OutputFile> out = fs.CreateReplacing(keep);
    if (!out || !out->Write(held) || !out->Commit()) {
      outcome.message = "Could not keep the console's save in " + keep + "; nothing was erased.";
      return outcome;
    }
    outcome.backupPath = keep;
  }
  // Appended to each later message, success or failure, so the user learns where the old save
  // went.
  const std::string kept = outcome.backupPath.empty() ? "" : " What it held is in " + outcome.backupPath + ".";

  const std::vector<std::uint8_t> erased(bytes, 0xFF);
  if (CableStatus s = WriteSave(calls, memory, erased); s != CableStatus::kOk) {
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s) + " The save may be partly erased." + kept;
    return outcome;
  }
  std::vector<std::uint8_t> after;
  if (CableStatus s = ReadSave(calls, memory, after, bytes); s != CableStatus::kOk) {
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s) + " The save was erased but not checked." + kept;
    return outcome;
  }
  const auto left = std::find_if(after.begin(), after.end(), [](std::uint8_t b) { return b != 0xFF; });
  // A short read of only 0xFF bytes also fails; left is then the end, so the offset reported is
  // the number of bytes read.
  if (after.size() != bytes || left != after.end()) {
    outcome.message = "The erase did not take: reading the save back finds data at offset " +
                      Hex(static_cast<std::size_t>(left - after.begin())) + "." + kept;
    return outcome;
  }
  outcome.ok = true;
  outcome.message = "Erased the console's " + std::string(SaveTypeName(memory.type)) + " (" + std::to_string(bytes) +
                    " bytes now read 0xFF)." + kept;
  return outcome;
}

}  // namespace zorbly::console
