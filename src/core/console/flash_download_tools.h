#pragma once
// What `--verify` and `--changed-only` add to a flash download, and the
// safety step every flash download gets: a save kept in the cartridge's own
// flash is copied to a file before anything is written.

#include <cstdint>
#include <string>
#include <vector>

#include "core/cable/download_session.h"
#include "core/console/flash_check.h"
#include "core/io/file_system.h"

namespace zorbly::console {

struct FlashToolOptions {
  bool verify = false;       // CRC per erase block after the write; rewrite bad blocks once
  bool changedOnly = false;  // write only the blocks that differ, then verify
};

class FlashDownloadTools : public cable::FlashDownloadExtension {
 public:
  FlashDownloadTools(FileSystem& fs, std::string imagePath, FlashToolOptions options)
      : fs_(fs), imagePath_(std::move(imagePath)), options_(options) {}

  bool BeforeWrite(cable::CableProtocol& protocol, const cable::DownloadReport& report, std::string& message) override;
  bool WritesImage() const override { return options_.changedOnly; }
  bool AfterWrite(cable::CableProtocol& protocol, const cable::DownloadReport& report, std::string& message) override;

  // Lines for the user: where a save was kept, what the check found.
  const std::vector<std::string>& notes() const { return notes_; }
  const FlashCheckReport& check() const { return check_; }
  const std::string& savePath() const { return savePath_; }

 private:
  FileSystem& fs_;
  std::string imagePath_;
  FlashToolOptions options_;
  std::vector<std::string> notes_;
  FlashCheckReport check_;
  std::string savePath_;
};

}  // namespace zorbly::console
