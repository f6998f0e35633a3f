#include "core/settings/ini_file_settings_store.h"

#include <climits>
#include <optional>
#include <vector>

namespace zorbly {
namespace {

constexpr std::size_t kReadBlock = 16 * 1024;

struct Line {
  std::size_t begin;    // offset of the text
  std::size_t textEnd;  // offset of the line end (or of the file end)
  std::size_t end;      // offset after the line end
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// nullopt: the file can't be read; readFailed tells a file that is there
// but can't be read from a missing one.
std::optional<std::string> ReadWholeFile(FileSystem& fs, const std::string& path,
                                         bool& readFailed) {
  readFailed = false;
  const std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) {
    // There but unreadable is not the same as missing: never write over it.
    readFailed = fs.Exists(path);
    return std::nullopt;
  }
  std::string text;
  std::vector<std::uint8_t> block(kReadBlock);
  for (;;) {
    const std::optional<std::size_t> count = file->Read(block);
    if (!count) {
      readFailed = true;
      return std::nullopt;
    }
    if (*count == 0) return text;
    text.append(reinterpret_cast<const char*>(block.data()), *count);
  }
}

// Calls visit(line) for each line, in order, until it returns false. A
// line runs to its LF; textEnd stops before a CR LF's CR.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    Line line;
    if (newline == std::string_view::npos) {
      line = {at, text.size(), text.size()};
    } else {
      const std::size_t textEnd = newline > at && text[newline - 1] == '\r' ? newline - 1 : newline;
      line = {at, textEnd, newline + 1};
    }
    if (!visit(line)) return;
    at = line.end;
  }
}

// What one line of an INI file is.
struct ParsedLine {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key lines: the value, trimmed
};

ParsedLine ParseLine(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';') return {};
  if (trimmed.front() == '[') {
    const std::size_t close = trimmed.rfind(']');
    // A header without its bracket is ignored and does not end the section.
    if (close == std::string_view::npos) return {};
    return {ParsedLine::kSection, Trim(trimmed.substr(1, close - 1)), {}};
  }
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view name = Trim(trimmed.substr(0, equals));
  if (name.empty()) return {};
  return {ParsedLine::kKey, name, Trim(trimmed.substr(equals + 1))};
}

struct Location {
  std::optional<Line> sectionLine;  // the first matching section's header
  std::optional<Line> keyLine;      // the key in that section
  Line lastSectionLine{};           // last non-blank line of that section
  std::string_view keyName;
  std::string_view value;
};

Location Find(std::string_view text, std::string_view section, std::string_view key) {
  Location location;
  ForEachLine(text, [&](const Line& line) {
    const std::string_view lineText = text.substr(line.begin, line.textEnd - line.begin);
    const ParsedLine parsed = ParseLine(lineText);
    if (!location.sectionLine) {
      if (parsed.kind == ParsedLine::kSection && EqualNoCase(parsed.name, section)) {
        location.sectionLine = line;
        location.lastSectionLine = line;
      }
      return true;
    }
    if (parsed.kind == ParsedLine::kSection) return false;
    if (!Trim(lineText).empty()) location.lastSectionLine = line;
    if (parsed.kind == ParsedLine::kKey && EqualNoCase(parsed.name, key)) {
      location.keyLine = line;
      location.keyName = parsed.name;
      location.value = parsed.value;
      return false;
    }
    return true;
  });
  return location;
}

std::string LowerAsciiText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

IniFileSettingsStore::IniFileSettingsStore(FileSystem& fs, std::string path, std::string section)
    : fs_(fs), path_(std::move(path)), section_(std::move(section)) {}

const IniFileSettingsStore::Values& IniFileSettingsStore::Load() {
  if (values_) return *values_;
  values_.emplace();
  bool readFailed = false;
  const std::optional<std::string> text = ReadWholeFile(fs_, path_, readFailed);
  if (text) Collect(*text);
  return *values_;
}

// One pass over the file: the keys of the first matching section, the first
// of each name counting.
void IniFileSettingsStore::Collect(std::string_view text) {
  values_.emplace();
  bool inSection = false;
  ForEachLine(text, [&](const Line& line) {
    if (line.textEnd == line.begin) return true;
    const ParsedLine parsed = ParseLine(text.substr(line.begin, line.textEnd - line.begin));
    if (parsed.kind == ParsedLine::kSection) {
      if (inSection) return false;
      inSection = EqualNoCase(parsed.name, section_);
    } else if (inSection && parsed.kind == ParsedLine::kKey) {
      values_->try_emplace(LowerAsciiText(parsed.name), parsed.value);
    }
    return true;
  });
}

std::optional<std::string_view> IniFileSettingsStore::Find(std::string_view key) {
  const Values& values = Load();
  const auto found = values.find(LowerAsciiText(key));
  if (found == values.end()) return std::nullopt;
  return std::string_view(found->second);
}

int IniFileSettingsStore::GetInt(std::string_view key, int defaultValue) {
  const std::optional<std::string_view> value = Find(key);
  if (!value) return defaultValue;
  long long number = 0;
  for (const char c : Unquote(*value)) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(number);
}

std::string IniFileSettingsStore::GetString(std::string_view key, std::string_view defaultValue,
                                            std::size_t size) {
  if (size == 0) return {};
  std::string_view result = defaultValue;
  if (const std::optional<std::string_view> value = Find(key)) {
    result = Unquote(*value);
    result = result.substr(0, result.find('\0'));
  }
  return std::string(result.substr(0, size - 1));
}

bool IniFileSettingsStore::WriteString(std::string_view key, std::string_view value) {
  const std::string_view trimmedKey = Trim(key);
  if (trimmedKey.empty() || trimmedKey.size() != key.size() ||
      key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
      HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) {
    return false;
  }

  // The file as it is now: an edit made by hand since it was read is kept.
  bool readFailed = false;
  const std::optional<std::string> existing = ReadWholeFile(fs_, path_, readFailed);
  if (readFailed) return false;
  const std::string text = existing.value_or(std::string());
  const Location location = zorbly::Find(text, section_, key);

  // New lines take the file's own line end; a new file gets CR LF.
  std::string_view lineEnd = "\r\n";
  ForEachLine(text, [&](const Line& first) {
    if (first.end > first.textEnd) lineEnd = std::string_view(text).substr(first.textEnd, first.end - first.textEnd);
    return false;
  });

  std::string updated;
  updated.reserve(text.size() + key.size() + value.size() + section_.size() + 8);
  const auto appendKeyLine = [&](std::string_view name) {
    updated.append(name);
    updated.push_back('=');
    updated.append(value);
  };
  const auto appendLineEndIfMissing = [&] {
    if (!updated.empty() && updated.back() != '\n') updated.append(lineEnd);
  };

  if (location.keyLine) {
    const Line& line = *location.keyLine;
    updated.append(text, 0, line.begin);
    appendKeyLine(location.keyName);
    updated.append(text, line.textEnd, std::string::npos);
  } else if (location.sectionLine) {
    const Line& after = location.lastSectionLine;
    updated.append(text, 0, after.end);
    appendLineEndIfMissing();
    appendKeyLine(key);
    updated.append(lineEnd);
    updated.append(text, after.end, std::string::npos);
  } else {
    updated = text;
    appendLineEndIfMissing();
    updated.push_back('[');
    updated.append(section_);
    updated.push_back(']');
    updated.append(lineEnd);
    appendKeyLine(key);
    updated.append(lineEnd);
  }

  const std::unique_ptr<OutputFile> out = fs_.CreateReplacing(path_);
  if (!out) return false;
  const bool written = out->Write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(updated.data()), updated.size()));
  if (!written || !out->Commit()) return false;
  Collect(updated);
  return true;
}

}  // namespace zorbly
