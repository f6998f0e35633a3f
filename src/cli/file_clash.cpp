#include "cli/file_clash.h"

namespace zorbly::cli {

std::vector<NamedFile> WrittenByCableOptions(const DownloadOptions& options) {
  std::vector<NamedFile> written;
  auto add = [&](const char* role, const std::string& path) {
    if (!path.empty()) written.push_back({role, path});
  };
  add("the --trace file", options.trace);
  add("the --cart-file", options.cartFile);
  if (!options.cartFile.empty()) add("the cart file's backup memory", options.cartFile + ".sav");
  add("the --screenshot", options.screenshot);
  add("the --banner-screenshot", options.bannerScreenshot);
  return written;
}

std::optional<std::string> FindFileClash(FileSystem& fs, const std::vector<NamedFile>& written,
                                         const std::vector<NamedFile>& read) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    const NamedFile& output = written[i];
    for (const NamedFile& input : read) {
      if (fs.SameFile(output.path, input.path))
        return output.role + " " + output.path + " is the same file as " + input.role + " " + input.path;
    }
    for (std::size_t j = i + 1; j < written.size(); ++j) {
      if (fs.SameFile(output.path, written[j].path))
        return output.role + " " + output.path + " is the same file as " + written[j].role + " " + written[j].path;
    }
  }
  return std::nullopt;
}

}  // namespace zorbly::cli
