#pragma once
// Display control and background registers. The renderer reads them; the
// scroll registers are write-only on the hardware but kept here for it.

#include <array>
#include <cstdint>

namespace zorbly::sim {

class DisplayRegisters {
 public:
  static constexpr std::uint32_t kDISPCNT = 0x000;
  static constexpr std::uint32_t kDISPSTAT = 0x004;
  static constexpr std::uint32_t kVCOUNT = 0x006;
  static constexpr std::uint32_t kBG0CNT = 0x008;
  static constexpr std::uint32_t kBG0HOFS = 0x010;
  static constexpr std::uint32_t kBG0VOFS = 0x012;
  static constexpr std::uint32_t kLast = 0x01E;  // BG3VOFS

  static bool Handles(std::uint32_t reg) { return reg <= kLast; }
  std::uint16_t Read16(std::uint32_t reg);  // advances VCOUNT
  std::uint16_t Peek16(std::uint32_t reg) const;
  void Write16(std::uint32_t reg, std::uint16_t value);

  std::uint16_t DISPCNT() const { return dispcnt_; }
  std::uint16_t BGCNT(int bg) const { return bgcnt_[bg]; }
  std::uint16_t BGHOFS(int bg) const { return hofs_[bg]; }
  std::uint16_t BGVOFS(int bg) const { return vofs_[bg]; }

 private:
  std::uint16_t dispcnt_ = 0;
  std::uint16_t dispstat_ = 0;
  // No video timing is modelled; VCOUNT advances on each read so that a
  // wait for a scan line ends instead of hanging.
  std::uint16_t vcount_ = 0;
  std::array<std::uint16_t, 4> bgcnt_{};
  std::array<std::uint16_t, 4> hofs_{};
  std::array<std::uint16_t, 4> vofs_{};
};

}  // namespace zorbly::sim
