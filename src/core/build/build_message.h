#pragma once
// A message the build shows: the window puts it in a message box, the
// command line prints it.

#include <string>

namespace zorbly {

// Values are the platform's message-box icon flags.
enum class MessageIcon { kNone = 0x00, kError = 0x10, kWarning = 0x30, kInformation = 0x40 };

struct BuildMessage {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kNone;

  bool operator==(const BuildMessage&) const = default;
};

}  // namespace zorbly
