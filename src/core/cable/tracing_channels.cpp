#include "core/cable/tracing_channels.h"

#include <cstdio>

#include "core/common/crc32.h"
#include "core/io/text_output.h"

namespace zorbly::cable {
namespace {

constexpr std::size_t kLongestHexRead = 16;

void AppendHexBytes(std::string& line, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::uint8_t byte : bytes) {
    line += ' ';
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0xF];
  }
}

void AppendCountAndCrc(std::string& line, std::size_t count, std::span<const std::uint8_t> bytes) {
  char text[40];
  std::snprintf(text, sizeof text, " %zu %08X", count, static_cast<unsigned>(Crc32(bytes)));
  line += text;
}

}  // namespace

void TracingChannels::Emit(std::string& line, CableStatus status) {
  if (status != CableStatus::kOk) {
    line += " ! ";
    line += CableStatusName(status);
  }
  line += kTextLineEnd;
  if (!WriteText(trace_, line)) ok_ = false;
}

CableStatus TracingChannels::WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  CableStatus status = channels_.WriteCommand(bytes, timeoutMs);
  std::string line = "C";
  AppendHexBytes(line, bytes);
  Emit(line, status);
  return status;
}

CableStatus TracingChannels::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  CableStatus status = channels_.WriteData(bytes, timeoutMs);
  std::string line = "D";
  AppendCountAndCrc(line, (bytes.size() + 3) / 4, bytes);
  Emit(line, status);
  return status;
}

CableStatus TracingChannels::ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) {
  CableStatus status = channels_.ReadReply(bytes, timeoutMs);
  std::string line = "R";
  if (status != CableStatus::kOk) {
    line += ' ' + std::to_string(bytes.size());
  } else if (bytes.size() <= kLongestHexRead) {
    AppendHexBytes(line, bytes);
  } else {
    AppendCountAndCrc(line, bytes.size(), bytes);
  }
  Emit(line, status);
  return status;
}

void TracingChannels::Sleep(std::uint32_t milliseconds) {
  clock_.Sleep(milliseconds);
  std::string line = "S " + std::to_string(milliseconds);
  Emit(line, CableStatus::kOk);
}

}  // namespace zorbly::cable
