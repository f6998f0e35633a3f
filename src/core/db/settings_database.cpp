#include "core/db/settings_database.h"

#include <array>
#include <string>

#include "core/common/scan_number.h"
#include "core/common/utf8_cut.h"
#include "core/db/database_line.h"
#include "core/io/line_reader.h"
#include "core/io/text_output.h"

namespace zorbly {
namespace {

constexpr std::array<std::string_view, 4> kColorNames = {"", "Red", "Yellow", "Green"};
constexpr std::string_view kHeaderLine =
    "Checksum\xAC" "NES rom title\xAC" "Color code\xAC" "Details\xAC" "Options";
constexpr std::size_t kCrcDigits = 8;
constexpr std::size_t kWriteChunk = 64 * 1024;
// Longest record line text that reads back as one piece with its line end.
constexpr std::size_t kMaxRecordLineText = kDatabaseLineBuffer - 2;

std::size_t DecimalLength(std::int32_t value) {
  std::size_t length = value < 0 ? 2 : 1;
  for (std::int64_t rest = value < 0 ? -std::int64_t{value} : value; rest >= 10; rest /= 10) ++length;
  return length;
}

// A record whose line would be longer than the reader takes loses the end
// of its details, the one field without a length of its own. Applied when a
// record is read and whenever it changes, so what is read is what is written.
std::string_view FittedDetails(const SettingsRecord& record) {
  if (!record.details) return {};
  const std::size_t fixed = kCrcDigits + 4 + TextBeforeNul(record.title).size() +
                            ColorNameFromCode(record.colorCode).size() + 2 + DecimalLength(record.flags) +
                            DecimalLength(record.followAddress);
  const std::size_t room = kMaxRecordLineText > fixed ? kMaxRecordLineText - fixed : 0;
  const std::string_view details = TextBeforeNul(*record.details);
  return details.substr(0, room);
}

void FitRecordLine(SettingsRecord& record) {
  if (!record.details) return;
  const std::string_view details = FittedDetails(record);
  if (details.empty()) {
    record.details.reset();
  } else if (details.size() != record.details->size()) {
    record.details = std::string(details);
  }
}

bool IsFamicartFirstLine(std::string_view line) { return !line.empty() && line[0] == 'C'; }

// "|%i|%i": both values start at 0 and a value that does not parse stays 0,
// as does the second one when the first fails.
void ScanOptions(std::string_view field, std::int32_t& flags, std::int32_t& followAddress) {
  flags = 0;
  followAddress = 0;
  if (field.empty() || field[0] != '|') return;
  field.remove_prefix(1);
  const std::optional<ScannedNumber> first = ScanInt(field);
  if (!first) return;
  flags = static_cast<std::int32_t>(first->value);
  field.remove_prefix(first->length);
  if (field.empty() || field[0] != '|') return;
  field.remove_prefix(1);
  if (const std::optional<ScannedNumber> second = ScanInt(field)) {
    followAddress = static_cast<std::int32_t>(second->value);
  }
}

struct RecordLine {
  std::uint32_t crc;
  SettingsRecord record;
};

std::optional<RecordLine> ParseRecordLine(std::string_view line) {
  // A record line has its first separator right after the 8 CRC digits.
  if (line.size() <= kCrcDigits || line[kCrcDigits] != kFieldSeparator) return std::nullopt;
  std::array<std::size_t, 4> separators{};
  std::size_t from = 0;
  for (std::size_t& separator : separators) {
    separator = line.find(kFieldSeparator, from);
    if (separator == std::string_view::npos) return std::nullopt;
    from = separator + 1;
  }
  const auto field = [&](std::size_t index) {
    const std::size_t begin = index == 0 ? 0 : separators[index - 1] + 1;
    const std::size_t end = index < separators.size() ? separators[index] : line.size();
    return line.substr(begin, end - begin);
  };

  RecordLine parsed{};
  const std::optional<ScannedNumber> crc = ScanHex(field(0));
  parsed.crc = crc ? crc->value : 0;
  parsed.record.title = std::string(CutAtCharacter(field(1), kSettingsTitleLength));
  parsed.record.colorCode = ColorCodeFromName(field(2));
  if (const std::string_view details = field(3); !details.empty()) {
    parsed.record.details = std::string(details);
  }
  ScanOptions(field(4), parsed.record.flags, parsed.record.followAddress);
  FitRecordLine(parsed.record);
  return parsed;
}

// Text that would end a field or a line early is written as a blank.
void AppendFieldText(std::string& out, std::string_view text) {
  for (const char c : TextBeforeNul(text)) {
    out.push_back(c == kFieldSeparator || c == '\r' || c == '\n' ? ' ' : c);
  }
}

void AppendRecordLine(std::string& out, std::uint32_t crc, const SettingsRecord& record) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(crc >> shift) & 0xF]);
  out.push_back(kFieldSeparator);
  AppendFieldText(out, record.title);
  out.push_back(kFieldSeparator);
  out += ColorNameFromCode(record.colorCode);
  out.push_back(kFieldSeparator);
  AppendFieldText(out, FittedDetails(record));
  out.push_back(kFieldSeparator);
  out.push_back('|');
  out += std::to_string(record.flags);
  out.push_back('|');
  out += std::to_string(record.followAddress);
  out += kTextLineEnd;
}

}  // namespace

int ColorCodeFromName(std::string_view name) {
  for (std::size_t code = 1; code < kColorNames.size(); ++code) {
    if (name == kColorNames[code]) return static_cast<int>(code);
  }
  return 0;
}

std::string_view ColorNameFromCode(int colorCode) {
  if (colorCode < 1 || colorCode >= static_cast<int>(kColorNames.size())) return kColorNames[0];
  return kColorNames[static_cast<std::size_t>(colorCode)];
}

const SettingsRecord* SettingsDatabase::FindSettings(std::uint32_t crc) const {
  const auto found = records_.find(crc);
  return found == records_.end() ? nullptr : &found->second;
}

void SettingsDatabase::UpdateSettingsFromEntry(std::uint32_t crc, std::string_view title,
                                               std::int32_t flags, std::int32_t followAddress) {
  SettingsRecord& record = records_[crc];  // a new record: colour 0, no details
  record.title = std::string(CutAtCharacter(TextBeforeNul(title), kSettingsTitleLength));
  record.flags = flags;
  record.followAddress = followAddress;
  FitRecordLine(record);
}

DatabaseFileKind ReadDatabaseFile(FileSystem& fs, const std::string& path,
                                  SettingsDatabase& settings, TitleDatabase& titles) {
  std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) return DatabaseFileKind::kNone;
  LineReader reader(*file, kDatabaseLineBuffer);

  const std::optional<std::string_view> first = reader.Next();
  if (!first || !IsFamicartFirstLine(*first)) {
    file.reset();
    return titles.ReadGoodNesFile(fs, path) == 1 ? DatabaseFileKind::kGoodNes
                                                 : DatabaseFileKind::kNone;
  }
  while (const std::optional<std::string_view> piece = reader.Next()) {
    if (std::optional<RecordLine> parsed = ParseRecordLine(TextBeforeNul(*piece))) {
      settings.records_.insert_or_assign(parsed->crc, std::move(parsed->record));
    }
  }
  return DatabaseFileKind::kFamicart;
}

SettingsFileWrite WriteSettingsFile(FileSystem& fs, const std::string& path,
                                    const SettingsDatabase& settings) {
  if (path.empty()) return SettingsFileWrite::kSkippedNoPath;

  // Never replace a file that is not a settings list (a title database named
  // by hand, say). An empty file has nothing to lose.
  // One that exists but can't be checked is not replaced either.
  if (fs.Exists(path)) {
    const std::unique_ptr<InputFile> existing = fs.OpenRead(path);
    if (!existing) return SettingsFileWrite::kFailed;
    LineReader reader(*existing, kDatabaseLineBuffer);
    const std::optional<std::string_view> first = reader.Next();
    if (reader.failed()) return SettingsFileWrite::kFailed;
    if (first && !IsFamicartFirstLine(*first)) return SettingsFileWrite::kSkippedNotFamicart;
  }

  const std::unique_ptr<OutputFile> out = fs.CreateReplacing(path);
  if (!out) return SettingsFileWrite::kFailed;
  std::string text;
  text.reserve(kWriteChunk + 1024);
  text += kHeaderLine;
  text += kTextLineEnd;
  bool ok = true;
  for (const auto& [crc, record] : settings.records()) {
    AppendRecordLine(text, crc, record);
    if (text.size() >= kWriteChunk) {
      ok = ok && WriteText(*out, text);
      text.clear();
    }
  }
  ok = ok && WriteText(*out, text);
  ok = ok && out->Commit();
  return ok ? SettingsFileWrite::kWritten : SettingsFileWrite::kFailed;
}

}  // namespace zorbly
