#pragma once
// How a console tool ended, in the words both front ends use: the command
// line prints `text` after "zorbly: " for a failure or a cancel and as it is
// on stdout for a success; the window shows the sentence.

#include <string>
#include <vector>

#include "core/cable/cable_channels.h"

namespace zorbly::console {

enum class ToolOutcome { kDone, kFailed, kCancelled };

// What is known afterwards of the console's memory the tool works on.
enum class ConsoleState {
  kUntouched,  // no call reached the console
  kUnchanged,  // it was read; nothing was written
  kChanged,    // written as asked and read back
  kPutBack,    // written in part, then put back as it was and read back
  kUncertain,  // it may be partly written; the text says what is known
};

struct ToolReport {
  ToolOutcome outcome = ToolOutcome::kFailed;
  // Clauses joined by "; ", lower-case, no final stop: what was done or why
  // not, and the state of the console and of the files.
  std::string text;
  // Lines found on the way, before the outcome: "backup memory: flash 64 KB (type 3)".
  std::vector<std::string> facts;
  // Files made or replaced, in order.
  std::vector<std::string> filesWritten;
  ConsoleState console = ConsoleState::kUntouched;
  cable::CableStatus linkStatus = cable::CableStatus::kOk;

  bool ok() const { return outcome == ToolOutcome::kDone; }
  bool cancelled() const { return outcome == ToolOutcome::kCancelled; }
  // `text` with a capital and a full stop, as the window shows it.
  std::string Sentence() const;
};

ToolReport MakeReport(ToolOutcome outcome, std::string text, ConsoleState console,
                      cable::CableStatus link = cable::CableStatus::kOk);

// "text" -> "Text."
std::string AsSentence(const std::string& text);

// The other way, for the command line's voice: "The cable stopped. Nothing
// was written." -> "the cable stopped; nothing was written". Words in
// capitals (USB, START) and anything in double quotes (titles) stay as they
// are; so does a text ending in "!!", which is quoted as the program's own.
std::string AsClauses(const std::string& text);

}  // namespace zorbly::console
