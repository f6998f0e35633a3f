#pragma once
// The ROM list in output order, with the running size total and the entry
// shown in the detail panel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/romlist/rom_entry.h"

namespace zorbly {

class RomList {
 public:
  // Appends at the end. When nothing was selected the first entry becomes
  // the selection and this returns true, so the caller shows it.
  bool Append(RomEntry entry);

  const std::vector<RomEntry>& entries() const { return entries_; }
  RomEntry& at(std::size_t index) { return entries_.at(index); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Sum of the entries' sizes: what the ROMs take in the image.
  std::int64_t totalBytes() const { return totalBytes_; }
  // -1 when no entry is shown.
  int selectedIndex() const { return selectedIndex_; }
  void Select(int index) { selectedIndex_ = index; }

 private:
  std::vector<RomEntry> entries_;
  std::int64_t totalBytes_ = 0;
  int selectedIndex_ = -1;
};

}  // namespace zorbly
