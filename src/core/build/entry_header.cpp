#include "core/build/entry_header.h"

#include <algorithm>

#include "core/common/utf8_cut.h"
#include "core/romlist/rom_entry.h"

namespace zorbly {

namespace {

void PutLittleEndian(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

std::array<std::uint8_t, kEntryHeaderSize> EntryHeader::Serialize() const {
  std::array<std::uint8_t, kEntryHeaderSize> bytes{};
  std::string_view text(title);
  text = CutAtCharacter(text.substr(0, text.find('\0')), kMaxTitleLength);
  std::copy(text.begin(), text.end(), bytes.begin());
  PutLittleEndian(&bytes[32], romSize);
  PutLittleEndian(&bytes[36], flags);
  PutLittleEndian(&bytes[40], static_cast<std::uint32_t>(followAddress));
  PutLittleEndian(&bytes[44], reserved);
  return bytes;
}

std::string MakeOutputTitle(std::string_view title, int position, bool autonumber, bool marked) {
  title = title.substr(0, title.find('\0'));
  std::string text;
  if (autonumber) {
    text = std::to_string(position);
    text.push_back(marked ? '*' : '.');
    text.push_back(' ');
    text.append(title);
    return std::string(CutAtCharacter(text, kMaxTitleLength));
  }
  // The marker is what the user asked for: the title gives way to it.
  text.assign(CutAtCharacter(title, marked ? kMaxTitleLength - 1 : kMaxTitleLength));
  if (marked) text.push_back('*');
  return text;
}

}  // namespace zorbly
