#pragma once
// A message the build shows: the window puts it in a message box, the
// command line prints it.

#include <string>

#include "core/io/file_error.h"

namespace zorbly {

// The caption of the program's own windows and message boxes; the texts a
// download or build shows keep their own fixed captions.
inline constexpr const char* kOwnCaption = "Zorbly";

// Values are the platform's message-box icon flags.
enum class MessageIcon { kNone = 0x00, kError = 0x10, kWarning = 0x30, kInformation = 0x40 };

struct BuildMessage {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kNone;
  // Why a file could not be opened or written. The window shows the text
  // alone; the command line adds the reason after it.
  FileError reason = FileError::kNone;

  // Equal when they show the same in the window.
  bool operator==(const BuildMessage& other) const {
    return text == other.text && caption == other.caption && icon == other.icon;
  }
};

}  // namespace zorbly
