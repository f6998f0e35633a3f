#pragma once
// The user's folder for what the program must keep between runs, such as
// the recovery journal of a cartridge write: $XDG_STATE_HOME/zorbly (or
// ~/.local/state/zorbly) on POSIX systems, %LOCALAPPDATA%\Zorbly on
// Windows. Files are addressed by plain names inside it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorbly {

// No file the program keeps there is larger: a journal holds at most the
// erase blocks of one write around an image.
inline constexpr std::uint64_t kLargestStateFile = 0x4000000;

class StateFolder {
 public:
  virtual ~StateFolder() = default;
  // The folder, for messages; empty when the system names none (no home).
  virtual std::string Path() const = 0;
  // Names of the files in it; none when it does not exist yet.
  virtual std::vector<std::string> List() = 0;
  // nullopt when the file is missing or unreadable.
  virtual std::optional<std::vector<std::uint8_t>> Read(const std::string& name) = 0;
  // Replaces the file whole and flushes it to the disk, creating the folder
  // first; false with nothing changed when that fails.
  virtual bool Write(const std::string& name, std::span<const std::uint8_t> bytes) = 0;
  // True when the file is gone afterwards.
  virtual bool Remove(const std::string& name) = 0;
  // The file's full path, for messages.
  virtual std::string PathOf(const std::string& name) const = 0;
};

}  // namespace zorbly
