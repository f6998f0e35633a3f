#include "cli/rom_arguments.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/io/file_error.h"

namespace zorbly::cli {

namespace {

bool EndsWithNes(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".nes";
}

// Arguments and names are UTF-8 on every platform; the library's own
// narrow conversion is the code page's on some.
std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsSeparator(char c, char separator) { return c == separator || c == '/'; }

// "roms/" and "roms" name the same directory; the root stays as it is.
std::string WithoutTrailingSeparators(std::string path, char separator) {
  while (path.size() > 1 && IsSeparator(path.back(), separator)) path.pop_back();
  return path;
}

}  // namespace

ExpandedRoms ExpandRomArguments(const std::vector<std::string>& args, char separator) {
  ExpandedRoms result;
  for (const std::string& arg : args) {
    std::error_code error;
    if (std::filesystem::is_directory(PathFromUtf8(arg), error)) {
      std::vector<std::string> names;
      std::filesystem::directory_iterator it(PathFromUtf8(arg), error), end;
      if (error) {
        result.problems.push_back("can't list the folder " + arg + ": " +
                                  std::string(FileErrorText(FileErrorFromCode(error))) + "; its ROMs are left out");
        continue;
      }
      for (; it != end; it.increment(error)) {
        if (error) break;
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        std::string name = Utf8FromPath(it->path().filename());
        if (EndsWithNes(name)) names.push_back(std::move(name));
      }
      if (error) {
        result.problems.push_back("can't list the whole folder " + arg + ": " +
                                  std::string(FileErrorText(FileErrorFromCode(error))) + "; the ROMs not listed are left out");
      }
      if (names.empty()) result.problems.push_back("can't add the folder " + arg + ": no .nes files in it");
      std::sort(names.begin(), names.end());
      auto directory = std::make_shared<const std::string>(WithoutTrailingSeparators(arg, separator));
      if (*directory == std::string(1, separator)) directory = std::make_shared<const std::string>();
      for (std::string& name : names) result.sources.push_back({directory, std::move(name)});
      continue;
    }

    // A file: split at its last separator; a bare name lives in ".".
    std::size_t split = std::string::npos;
    for (std::size_t i = arg.size(); i-- > 0;) {
      if (IsSeparator(arg[i], separator)) {
        split = i;
        break;
      }
    }
    if (split == std::string::npos) {
      result.sources.push_back({std::make_shared<const std::string>("."), arg});
    } else {
      result.sources.push_back(
          {std::make_shared<const std::string>(arg.substr(0, split)), arg.substr(split + 1)});
    }
  }
  return result;
}

}  // namespace zorbly::cli
