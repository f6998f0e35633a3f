#pragma once
// A flash cartridge holding the loader and other images, the virtual
// console behind a cable that logs every transfer, and the download session
// with a state folder for its recovery journals: what the fault tests and
// the fault sweep run downloads on.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cable/download_session.h"
#include "core/io/memory_file_system.h"
#include "core/io/memory_state_folder.h"
#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/cable/virtual_cable.h"
#include "sim/cartridge/flash_catalogue.h"
#include "tests/cable/recording_status.h"

namespace zorbly::faults {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char kImagePath[] = "/images/game.gba";

// A console program of `size` bytes: a header with the boot logo's start,
// `titleAndCode` (12 + 4 characters), the fixed byte and a right
// complement, then bytes that differ from their neighbours.
inline Bytes MakeProgram(std::size_t size, const char (&titleAndCode)[17], std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t x = seed * 2654435761u + 11;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  if (size < 0xC0) return bytes;
  std::fill(bytes.begin(), bytes.begin() + 0xC0, std::uint8_t{0});
  bytes[0] = 0x2E;
  bytes[3] = 0xEA;
  std::copy(sim::kHeaderLogoStart, sim::kHeaderLogoStart + 16, bytes.begin() + 4);
  std::memcpy(bytes.data() + 0xA0, titleAndCode, 16);
  bytes[0xB0] = '0';
  bytes[0xB1] = '1';
  bytes[0xB2] = 0x96;
  std::uint8_t sum = 0;
  for (std::size_t i = 0xA0; i < 0xBD; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  bytes[0xBD] = static_cast<std::uint8_t>(-(sum + 0x19));
  return bytes;
}

struct Placed {
  std::uint32_t offset;
  Bytes bytes;
};

// The cartridge the tests start from, for an erase block of `block` bytes:
// the loader at the start, an earlier copy of "THE GAME" in the loader's
// erase block, the next image right behind it in the same block, and one
// more image in the next erase block (or beyond the next image).
struct StartingCartridge {
  std::uint32_t block;
  std::uint32_t copyAt;
  std::uint32_t nextAt;
  std::uint32_t thirdAt;
  std::vector<Placed> images;
};

inline StartingCartridge LoaderCartridge(std::uint32_t block) {
  StartingCartridge c;
  c.block = block;
  c.copyAt = 0x10000;
  c.nextAt = 0x18000;
  c.thirdAt = std::max<std::uint32_t>(block, 0x20000) + 0x8000;
  c.images = {{0, MakeProgram(0xA000, "GBA_Loader32GL32", 1)},
              {c.copyAt, MakeProgram(0x6000, "THE GAME    ZGAM", 2)},
              {c.nextAt, MakeProgram(0xA000, "NEXT GAME   ZNXT", 3)},
              {c.thirdAt, MakeProgram(0x8000, "THIRD GAME  ZTHR", 4)}};
  return c;
}

// A host transfer as the cable saw it.
struct Transfer {
  char kind;  // 'C' command, 'D' data, 'R' reply read
  Bytes bytes;
};

// Logs transfers on their way to the virtual cable.
class TransferLog : public cable::CableChannels {
 public:
  explicit TransferLog(cable::CableChannels& inner) : inner_(inner) {}
  cable::CableStatus Open() override { return inner_.Open(); }
  cable::CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    log.push_back({'C', Bytes(bytes.begin(), bytes.end())});
    return inner_.WriteCommand(bytes, timeoutMs);
  }
  cable::CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    log.push_back({'D', Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 16))});
    return inner_.WriteData(bytes, timeoutMs);
  }
  cable::CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    const cable::CableStatus s = inner_.ReadReply(bytes, timeoutMs);
    log.push_back({'R', Bytes(bytes.begin(), bytes.end())});
    return s;
  }

  // The index of the first reply read after the first call with this code
  // (and first argument), or nullopt.
  std::optional<std::uint64_t> ReadAfterCall(std::uint32_t code, std::optional<std::uint32_t> arg1 = {},
                                             int nth = 0) const {
    bool armed = false;
    for (std::size_t i = 0; i < log.size(); ++i) {
      const Transfer& t = log[i];
      if (t.kind == 'C' && t.bytes.size() == 18 && t.bytes[0] == 0) {
        const std::uint32_t c = Word(t.bytes, 2), a = Word(t.bytes, 6);
        armed = c == code && (!arg1 || a == *arg1) && nth-- == 0;
      } else if (armed && t.kind == 'R') {
        return i;
      }
    }
    return std::nullopt;
  }
  // The index of the first transfer after the first call with this code.
  std::optional<std::uint64_t> AfterCall(std::uint32_t code) const {
    for (std::size_t i = 0; i < log.size(); ++i) {
      const Transfer& t = log[i];
      if (t.kind == 'C' && t.bytes.size() == 18 && t.bytes[0] == 0 && Word(t.bytes, 2) == code) return i + 1;
    }
    return std::nullopt;
  }

  std::vector<Transfer> log;

 private:
  static std::uint32_t Word(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
  }
  cable::CableChannels& inner_;
};

struct FaultRig {
  explicit FaultRig(const std::string& cart, const StartingCartridge& start, std::uint32_t readyAfterMs = 3000) {
    sim::VirtualConsoleOptions options;
    options.cart = cart;
    options.readyAfterMs = readyAfterMs;
    std::string error;
    cable = sim::VirtualCable::Create(options, error);
    if (!cable) throw std::runtime_error(error);
    for (const Placed& p : start.images) Poke(p.offset, p.bytes);
    log = std::make_unique<TransferLog>(*cable);
    NewSession();
  }

  // A new run of the program: a new session on the same cable and folder.
  void NewSession() {
    session = std::make_unique<cable::DownloadSession>(
        *log, *cable, fs, status, std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
    session->SetStateFolder(&journals);
  }

  void Poke(std::uint32_t offset, const Bytes& bytes) {
    if (!cable->slot().flash) return;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      cable->slot().flash->Poke(offset + static_cast<std::uint32_t>(i),
                                static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    }
  }

  cable::DownloadReport Download(const Bytes& image, cable::DownloadRequest request = {}) {
    fs.SetFile(kImagePath, image);
    request.imagePath = kImagePath;
    return session->DownloadImage(request);
  }

  Bytes Cartridge(std::uint32_t bytes = 0x80000) { return cable->slot().CartridgeBytes(bytes, 0); }

  std::unique_ptr<sim::VirtualCable> cable;
  std::unique_ptr<TransferLog> log;
  MemoryFileSystem fs;
  MemoryStateFolder journals;
  cable::RecordingStatus status;
  std::unique_ptr<cable::DownloadSession> session;
};

// What the cartridge holds once `image` is written over the earlier copy.
inline Bytes WithImage(Bytes cart, std::uint32_t at, const Bytes& image) {
  std::copy(image.begin(), image.end(), cart.begin() + at);
  return cart;
}

// Where two byte runs first differ, or -1: keeps failure output short.
inline long FirstDifference(const Bytes& a, const Bytes& b) {
  if (a == b) return -1;
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<long>(at.first - a.begin());
}

}  // namespace zorbly::faults
