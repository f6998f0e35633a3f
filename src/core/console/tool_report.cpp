#include "core/console/tool_report.h"

namespace zorbly::console {

std::string AsSentence(const std::string& text) {
  std::string sentence = text;
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?') sentence += '.';
  return sentence;
}

ToolReport MakeReport(ToolOutcome outcome, std::string text, ConsoleState console, cable::CableStatus link) {
  ToolReport report;
  report.outcome = outcome;
  report.text = std::move(text);
  report.console = console;
  report.linkStatus = link;
  return report;
}

std::string ToolReport::Sentence() const { return AsSentence(text); }

}  // namespace zorbly::console
