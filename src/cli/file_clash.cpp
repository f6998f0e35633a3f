#include "cli/file_clash.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>


namespace zorbly::cli {
namespace {

// Where a path would be created: links in the part that exists resolved,
// "." and ".." taken out. Empty when it can't be told.
std::string WhereCreated(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  if (error) return {};
  const std::filesystem::path full = std::filesystem::weakly_canonical(absolute, error);
  if (error) return {};
  const std::u8string text = full.u8string();
  std::string where(text.begin(), text.end());
#ifdef _WIN32
  // File names are told apart without regard to case.
  std::transform(where.begin(), where.end(), where.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
  return where;
}

bool SamePlace(FileSystem& fs, const std::string& a, const std::string& b) {
  if (fs.SameFile(a, b)) return true;
  const std::string where = WhereCreated(a);
  return !where.empty() && where == WhereCreated(b);
}

}  // namespace

std::vector<NamedFile> WrittenByCableOptions(const DownloadOptions& options) {
  std::vector<NamedFile> written;
  auto add = [&](const char* role, const std::string& path) {
    if (!path.empty()) written.push_back({role, path});
  };
  add("the --trace file", options.trace);
  add("the --cart-file", options.cartFile);
  if (!options.cartFile.empty()) {
    add("the cart file's backup memory", options.cartFile + ".sav");
    add("the cart file's slot record", options.cartFile + ".slot");
  }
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
      if (SamePlace(fs, output.path, written[j].path))
        return output.role + " " + output.path + " is the same file as " + written[j].role + " " + written[j].path;
    }
  }
  return std::nullopt;
}

std::optional<std::string> CheckWrittenFiles(FileSystem& fs, const std::vector<NamedFile>& written,
                                             const std::vector<NamedFile>& read) {
  if (std::optional<std::string> clash = FindFileClash(fs, written, read)) return clash;
  for (const NamedFile& file : written) {
    // Opened and dropped unwritten: nothing changes, but a folder, a
    // read-only file or a missing folder shows now.
    if (!fs.CreateReplacing(file.path))
      return "can't write " + file.role + " " + file.path + ": " + std::string(FileErrorText(fs.LastError()));
  }
  return std::nullopt;
}

}  // namespace zorbly::cli
