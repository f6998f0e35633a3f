#pragma once
// What the loader says about the slot decides where the host writes and what
// it erases, so an answer outside what the loader can report is a link fault,
// never a cartridge: kind 0 to 9; a flash kind (2 to 9) has a power-of-two
// erase block no larger than its capacity, which is at most 32 MB; kind 1
// (ROM) has no erase block; kind 0 reports nothing at all.

#include <cstdint>
#include <string>

namespace zorbly::console {

inline constexpr std::uint32_t kLargestCartridge = 0x02000000;
inline constexpr std::uint32_t kHighestCartKind = 9;
inline constexpr std::uint32_t kHighestSaveType = 7;  // the cartridge-flash save area

// Empty when the three words can be CartInfo's answer; else a sentence that
// names them, for a message.
std::string CheckCartridgeFacts(std::uint32_t kind, std::uint32_t capacity, std::uint32_t blockSize);

// Empty when the word can be LoaderInfo's answer (a save type, 0 to 7).
std::string CheckSaveType(std::uint32_t saveType);

}  // namespace zorbly::console
