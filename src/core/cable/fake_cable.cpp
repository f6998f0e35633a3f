#include "core/cable/fake_cable.h"

#include <algorithm>
#include <cstdio>

#include "core/cable/cable_packet.h"
#include "core/common/crc32.h"
#include "remote_protocol.h"

namespace zorbly::cable {
namespace {

constexpr std::uint32_t kCartStart = 0x08000000;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string FunctionName(std::uint32_t code) {
  switch (code) {
    case protocol::kCartInfo: return "CartInfo";
    case protocol::kRamLoad: return "RamLoad";
    case protocol::kFlashWrite: return "FlashWrite";
    case protocol::kReadMemory: return "ReadMemory";
    case protocol::kFindSlot: return "FindSlot";
    case protocol::kFlashEnd: return "FlashEnd";
    case protocol::kLoaderInfo: return "LoaderInfo";
    case protocol::kBlockCrc: return "BlockCrc";
    case protocol::kBlockSum: return "BlockSum";
    default: return Hex(code);
  }
}

void FakeCable::Record(std::string event) {
  if (recordEvents) events_.push_back(std::move(event));
}

void FakeCable::PushReply(std::uint32_t word) {
  for (int i = 0; i < 4; ++i) replies_.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

void FakeCable::QueueReplyWord(std::uint32_t word) { PushReply(word); }

void FakeCable::FailTransfer(std::size_t index, CableStatus status, bool sticky) {
  failAt_ = {index, status, sticky};
}

void FakeCable::StartLoaderSession() {
  loaderRunning_ = true;
  expect_ = Expect::kCall;
  variables[1] = protocol::kSessionMarker;
  variables[3] = console.saveType;
  variables[4] = console.cartKind;
  variables[5] = console.capacity;
  variables[6] = console.blockSize;
}

void FakeCable::PowerCycle() {
  loaderRunning_ = false;
  expect_ = Expect::kCall;
  callWords_.clear();
  loaderOutput_.clear();
  pending_ = Pending::kNone;
  bootWrites_ = 0;
  statusPolls_ = 0;
  variables[1] = 0;
}

std::optional<CableStatus> FakeCable::Fault() {
  std::size_t index = transfers_++;
  if (!failAt_ || index < failAt_->index || (index > failAt_->index && !failAt_->sticky)) return std::nullopt;
  Record("fault " + std::string(CableStatusName(failAt_->status)));
  return failAt_->status;
}

CableStatus FakeCable::Open() {
  if (openFailures_ > 0) {
    --openFailures_;
    Record("open failed");
    return CableStatus::kNotFound;
  }
  Record("open");
  return CableStatus::kOk;
}

CableStatus FakeCable::WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t) {
  if (auto fault = Fault()) return *fault;
  packets_.emplace_back(bytes.begin(), bytes.end());
  if (pending_ != Pending::kNone) {
    Record("error: packet while data was due");
    pending_ = Pending::kNone;
  }
  const std::uint8_t* p = bytes.data();
  if (bytes.size() == kVariableReadPacketSize && p[0] == kCommandVariable && p[1] < 7) {
    std::uint32_t id = p[1];
    Record("var-read " + std::to_string(id));
    std::uint32_t value = variables[id];
    if (id == 0) {
      bool ready = !loaderRunning_ && console.readyAfterPolls && statusPolls_ >= *console.readyAfterPolls;
      ++statusPolls_;
      value = ready ? 0x3 : 0x0;
    }
    PushReply(value);
  } else if (bytes.size() == kVariableWritePacketSize && p[0] == kCommandVariable &&
             (p[1] & kVariableWriteFlag) != 0 && (p[1] & 0x7F) < 7) {
    std::uint32_t id = p[1] & 0x7F;
    std::uint32_t value = GetLittleEndian32(p + 2);
    Record("var-write " + std::to_string(id) + " " + Hex(value));
    if (id != 0) variables[id] = value;
    switch (writeAnswer) {
      case WriteAnswer::kZero: PushReply(0); break;
      case WriteAnswer::kEcho: PushReply(value); break;
      case WriteAnswer::kRandom:
        randomState_ = randomState_ * 1664525u + 1013904223u;
        PushReply(randomState_);
        break;
    }
  } else if (bytes.size() == kCallPacketSize && p[0] == kCommandCall && p[1] == 4) {
    std::uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = GetLittleEndian32(p + 2 + 4 * i);
    Record("call " + FunctionName(w[0]) + " " + Hex(w[1]) + " " + Hex(w[2]) + " " + Hex(w[3]));
    if (loaderRunning_) {
      if (expect_ != Expect::kCall) {
        Record("error: call while the loader expected data");
      } else {
        Call(w[0], w[1], w[2], w[3]);
      }
    }
  } else if (bytes.size() == kBulkPacketSize && p[0] == kCommandBulkRead) {
    std::size_t words = p[1] | p[2] << 8;
    Record("bulk-read " + std::to_string(words));
    for (std::size_t i = 0; i < words && !loaderOutput_.empty(); ++i) {
      PushReply(loaderOutput_.front());
      loaderOutput_.pop_front();
    }
  } else if (bytes.size() == kBulkPacketSize && p[0] == kCommandBulkWrite) {
    pendingWords_ = p[1] | p[2] << 8;
    pending_ = Pending::kBulk;
    Record("bulk-write " + std::to_string(pendingWords_));
  } else if (bytes.size() == kBootPacketSize && p[0] == kCommandBulkWrite && p[3] == kBootWriteMode && p[4] == 0 &&
             p[5] == 0 && p[6] == 0 && p[7] == 0) {
    pendingWords_ = p[1] | p[2] << 8;
    pending_ = Pending::kBoot;
    Record("boot-write " + std::to_string(pendingWords_));
  } else {
    Record("error: unknown packet");
    return CableStatus::kFailed;
  }
  return CableStatus::kOk;
}

CableStatus FakeCable::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t) {
  if (auto fault = Fault()) return *fault;
  Record("data " + std::to_string(bytes.size() / 4));
  Pending pending = pending_;
  pending_ = Pending::kNone;
  if (pending == Pending::kNone || bytes.size() != pendingWords_ * 4) {
    Record("error: data not announced");
    return CableStatus::kFailed;
  }
  if (pending == Pending::kBoot) {
    // The console takes boot words only in its boot state.
    if (loaderRunning_ || !console.readyAfterPolls || statusPolls_ <= *console.readyAfterPolls) return CableStatus::kOk;
    if (++bootWrites_ % 2 == 1) {
      bootLength_ = bytes.size() == 4 ? GetLittleEndian32(bytes.data()) : 0;
    } else {
      bootImage_.assign(bytes.begin(), bytes.end());
      loaderRunning_ = true;
      expect_ = Expect::kCall;
      callWords_.clear();
      variables[1] = protocol::kSessionMarker;
    }
    return CableStatus::kOk;
  }
  if (loaderRunning_) ConsoleWords(bytes);
  return CableStatus::kOk;
}

CableStatus FakeCable::ReadReply(std::span<std::uint8_t> bytes, std::uint32_t) {
  if (auto fault = Fault()) return *fault;
  if (replies_.size() < bytes.size()) {
    Record("read " + std::to_string(bytes.size()) + " ! timed out");
    return CableStatus::kTimedOut;
  }
  std::copy_n(replies_.begin(), bytes.size(), bytes.begin());
  replies_.erase(replies_.begin(), replies_.begin() + static_cast<std::ptrdiff_t>(bytes.size()));
  Record("read " + std::to_string(bytes.size()));
  return CableStatus::kOk;
}

void FakeCable::Sleep(std::uint32_t milliseconds) {
  nowMs_ += milliseconds;
  Record("sleep " + std::to_string(milliseconds));
}

void FakeCable::EraseAt(std::uint32_t offset) {
  const std::uint32_t block = console.blockSize;
  if (block == 0 || offset % block != 0 || offset >= console.cartridge.size()) return;
  const std::size_t end = std::min<std::size_t>(console.cartridge.size(), std::size_t{offset} + block);
  std::fill(console.cartridge.begin() + offset, console.cartridge.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
}

std::uint8_t FakeCable::CartByte(std::uint32_t address) const {
  if (address < kCartStart || address - kCartStart >= console.cartridge.size()) return 0xFF;
  return console.cartridge[address - kCartStart];
}

void FakeCable::Call(std::uint32_t code, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
  switch (code) {
    case protocol::kCartInfo:
      loaderOutput_.insert(loaderOutput_.end(), {console.cartKind, console.capacity, console.blockSize});
      break;
    case protocol::kLoaderInfo: loaderOutput_.push_back(console.saveType); break;
    case protocol::kReadMemory:
      for (std::uint32_t i = 0; i < (a2 + 3) / 4; ++i) {
        std::uint32_t word = 0;
        for (std::uint32_t b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(CartByte(a1 + 4 * i + b)) << (8 * b);
        loaderOutput_.push_back(word);
      }
      break;
    case protocol::kFindSlot:
      if (console.slotAnswer && (a3 & 0xFFFF) != 0) {
        pattern_.clear();
        slotStepLength_ = a3;
        slotStart_ = a1;
        slotRange_ = 0;
        expect_ = Expect::kPattern;
        break;
      }
      slotStart_ = a1;
      slotRange_ = a2;
      slotStepLength_ = a3;
      pattern_.clear();
      expect_ = Expect::kPattern;
      if ((a3 & 0xFFFF) == 0) ConsoleWords({});
      break;
    case protocol::kRamLoad:
      dataLength_ = a1;
      dataRemaining_ = (std::uint64_t{a1} + 3) / 4;
      ramImage_.clear();
      expect_ = Expect::kRamData;
      if (dataRemaining_ == 0) ConsoleWords({});
      break;
    case protocol::kFlashWrite:
      flashOffset_ = a1;
      flashCallOffset_ = a1;
      flashWriteOffsets_.push_back(a1);
      dataRemaining_ = (std::uint64_t{a2} + 3) / 4;
      if (dataRemaining_ != 0) expect_ = Expect::kFlashData;
      else EraseAt(a1);  // the loader's chunk loop runs once
      break;
    case protocol::kFlashEnd:
      flashEnded_ = true;
      loaderRunning_ = false;
      break;
    case protocol::kBlockCrc:
    case protocol::kBlockSum: {
      const std::uint32_t block = a3 == 0 ? a2 : a3;
      for (std::uint64_t at = 0; block != 0 && at < a2; at += block) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, a2 - at));
        std::vector<std::uint8_t> data(bytes);
        for (std::uint32_t j = 0; j < bytes; ++j) data[j] = CartByte(static_cast<std::uint32_t>(a1 + at + j));
        if (code == protocol::kBlockCrc) {
          loaderOutput_.push_back(Crc32(data));
        } else {
          std::uint32_t sumA = 0, sumB = 0;
          for (std::uint32_t j = 0; j + 4 <= bytes; j += 4) {
            sumA += GetLittleEndian32(&data[j]);
            sumB += sumA;
          }
          loaderOutput_.insert(loaderOutput_.end(), {sumA, sumB});
        }
      }
      break;
    }
    default: break;
  }
}

// Words reaching the running loader, taken as its current call expects.
void FakeCable::ConsoleWords(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  do {
    switch (expect_) {
      case Expect::kCall:
        if (i >= bytes.size()) return;
        ++unexpectedWords_;
        callWords_.push_back(GetLittleEndian32(&bytes[i]));
        i += 4;
        if (callWords_.size() == 4) {
          std::vector<std::uint32_t> w;
          w.swap(callWords_);
          Call(w[0], w[1], w[2], w[3]);
        }
        break;
      case Expect::kRamData:
        if (dataRemaining_ > 0) {
          if (i >= bytes.size()) return;
          ramImage_.insert(ramImage_.end(), bytes.begin() + i, bytes.begin() + i + 4);
          i += 4;
          --dataRemaining_;
        }
        if (dataRemaining_ == 0) {
          ramStarted_ = dataLength_;
          loaderRunning_ = false;
          expect_ = Expect::kCall;
          return;  // the console restarted: later words go nowhere
        }
        break;
      case Expect::kFlashData: {
        if (i >= bytes.size()) return;
        std::uint32_t capacity = std::max<std::uint32_t>(console.capacity, console.cartridge.size());
        for (int b = 0; b < 4; ++b, ++flashOffset_) {
          if (flashOffset_ >= capacity) {
            ++flashOverrun_;
            continue;
          }
          if (flashOffset_ >= console.cartridge.size()) console.cartridge.resize(capacity, 0xFF);
          // The loader erases a block where one of its 16 KB chunks starts on it.
          if ((flashOffset_ - flashCallOffset_) % 0x4000 == 0) EraseAt(flashOffset_);
          console.cartridge[flashOffset_] = bytes[i + b];
        }
        i += 4;
        if (--dataRemaining_ == 0) expect_ = Expect::kCall;
        break;
      }
      case Expect::kPattern: {
        std::uint32_t length = slotStepLength_ & 0xFFFF;
        std::uint32_t step = slotStepLength_ >> 16;
        if (pattern_.size() < (length + 3) / 4 * 4) {
          if (i >= bytes.size()) return;
          pattern_.insert(pattern_.end(), bytes.begin() + i, bytes.begin() + i + 4);
          i += 4;
        }
        if (pattern_.size() >= (length + 3) / 4 * 4) {
          std::uint32_t found = 0;
          if (console.slotAnswer && length != 0) {
            loaderOutput_.push_back(*console.slotAnswer);
            expect_ = Expect::kCall;
            break;
          }
          for (std::uint64_t offset = 0; slotRange_ >= length && offset <= slotRange_ - length; offset += step) {
            bool match = true;
            for (std::uint32_t j = 0; j < length && match; ++j)
              match = CartByte(static_cast<std::uint32_t>(slotStart_ + offset + j)) == pattern_[j];
            if (match) {
              found = static_cast<std::uint32_t>(slotStart_ + offset);
              break;
            }
            if (step == 0) break;
          }
          loaderOutput_.push_back(found);
          expect_ = Expect::kCall;
        }
        break;
      }
    }
  } while (i < bytes.size() || expect_ == Expect::kRamData);
}

}  // namespace zorbly::cable
