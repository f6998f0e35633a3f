#include "core/console/flash_download_tools.h"

#include <memory>
#include <optional>

#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

std::string LinkProblem(cable::CableStatus status) {
  return "The cable stopped answering (" + std::string(cable::CableStatusName(status)) + ").";
}

// The bytes of the image that the write puts on the cartridge.
std::optional<std::vector<std::uint8_t>> ReadImage(FileSystem& fs, const std::string& path, std::uint32_t bytes) {
  std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> data(bytes);
  std::size_t done = 0;
  while (done < data.size()) {
    std::optional<std::size_t> n = file->Read(std::span(data).subspan(done));
    if (!n || *n == 0) return std::nullopt;
    done += *n;
  }
  return data;
}

}  // namespace

bool FlashDownloadTools::BeforeWrite(cable::CableProtocol& protocol, const cable::DownloadReport& report,
                                     std::string& message) {
  LoaderCalls calls(protocol);
  // A loader found running did not say what backup memory there is.
  std::uint32_t saveType = report.cartridge && report.cartridge->saveType ? *report.cartridge->saveType : 0;
  if (!report.cartridge || !report.cartridge->saveType) {
    if (cable::CableStatus s = calls.LoaderInfo(saveType); s != cable::CableStatus::kOk) {
      message = LinkProblem(s) + " Nothing was written.";
      return false;
    }
  }
  if (saveType != protocol::kSaveCartFlash) return true;

  SaveMemory memory;
  memory.type = saveType;
  savePath_ = FreshPathBeside(fs_, imagePath_, "save");
  SaveOutcome kept = BackupSaveToFile(calls, fs_, memory, savePath_);
  if (!kept.ok) {
    message = "The cartridge keeps its save in its own flash, and keeping a copy first failed: " + kept.message +
              " Nothing was written.";
    savePath_.clear();
    return false;
  }
  notes_.push_back("The cartridge keeps its save in its flash; a copy is in " + savePath_ + ".");
  return true;
}

bool FlashDownloadTools::AfterWrite(cable::CableProtocol& protocol, const cable::DownloadReport& report,
                                    std::string& message) {
  if (!options_.verify && !options_.changedOnly) return true;
  const std::uint32_t imageBytes = report.sendBytes - report.prefixBytes;
  std::optional<std::vector<std::uint8_t>> image = ReadImage(fs_, imagePath_, imageBytes);
  if (!image) {
    message = "Could not read the image " + imagePath_ + " again to check the cartridge.";
    return false;
  }
  FlashImage target;
  target.start = report.writeAddress + report.prefixBytes;
  target.bytes = *image;
  target.blockSize = report.cartridge->blockSize;
  target.capacity = report.cartridge->capacity;

  LoaderCalls calls(protocol);
  check_ = {};
  cable::CableStatus s = options_.changedOnly ? WriteChangedBlocks(calls, target, check_)
                                              : VerifyFlash(calls, target, check_);
  if (s != cable::CableStatus::kOk) {
    message = LinkProblem(s) + " The cartridge may hold a partial image.";
    return false;
  }
  if (!check_.ok()) {
    message = DescribeCheck(check_, options_.changedOnly);
    return false;
  }
  notes_.push_back(DescribeCheck(check_, options_.changedOnly));
  return true;
}

}  // namespace zorbly::console
