#include "core/console/tool_report.h"

namespace zorbly::console {

std::string AsSentence(const std::string& text) {
  std::string sentence = text;
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?') sentence += '.';
  return sentence;
}

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// A capital that only starts a sentence: not one of a word in capitals.
char SentenceStartLowered(const std::string& text, std::size_t at) {
  const char c = text[at];
  const char next = at + 1 < text.size() ? text[at + 1] : ' ';
  if (!IsUpper(c) || IsUpper(next) || (next >= '0' && next <= '9') || next == '_') return c;
  return static_cast<char>(c - 'A' + 'a');
}

}  // namespace

std::string AsClauses(const std::string& text) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "!!") == 0) return text;
  std::string clauses;
  clauses.reserve(text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    // ". X" between sentences becomes "; x"; a stop inside a title stays.
    if (!quoted && c == '.' && i + 2 < text.size() && text[i + 1] == ' ' &&
        (IsUpper(text[i + 2]) || (text[i + 2] >= '0' && text[i + 2] <= '9'))) {
      clauses += "; ";
      clauses += SentenceStartLowered(text, i + 2);
      i += 2;
      continue;
    }
    clauses += c;
  }
  if (!clauses.empty()) clauses[0] = SentenceStartLowered(text, 0);
  if (!clauses.empty() && clauses.back() == '.') clauses.pop_back();
  return clauses;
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
