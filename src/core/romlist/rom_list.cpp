#include "core/romlist/rom_list.h"

#include <utility>

namespace zorbly {

bool RomList::Append(RomEntry entry) {
  totalBytes_ += entry.size;
  entries_.push_back(std::move(entry));
  if (selectedIndex_ != -1) return false;
  selectedIndex_ = 0;
  return true;
}

}  // namespace zorbly
