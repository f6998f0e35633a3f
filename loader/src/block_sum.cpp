// BlockSum: a Fletcher-style check of every block of a console address
// range, two words per block as soon as the block is done. Over the block's
// 32-bit little-endian words w(0) .. w(n-1): A = the sum of the words and
// B = the sum of A after each word, that is the sum of (n - i) x w(i), both
// modulo 2^32. It runs at about the cartridge bus's own speed, four times
// the table CRC of BlockCrc.
//
// Strength: A changes with every change confined to one word (every single
// bit error, every burst of up to 32 bits within a word); B weights each
// word by its place, so swapped, shifted or repeated words show too. It
// misses changes that cancel in both sums at once; the simplest is bit 31
// flipped in two words an even number of words apart. Random damage passes
// with a chance of about 2^-64. BlockCrc stays for checks that need the
// CRC's guarantees.
#include "calls.h"
#include "link_port.h"

namespace zorbly::loader {

uint64_t SumWords(uint32_t a, const uint32_t* words, uint32_t count, uint32_t b);

void BlockSum(const CallWords& call) {
  const uint32_t* words = reinterpret_cast<const uint32_t*>(call.arg1 & ~3u);
  uint32_t remaining = call.arg2 >> 2;
  const uint32_t blockWords = call.arg3 != 0 ? call.arg3 >> 2 : remaining;
  while (remaining != 0) {
    const uint32_t count = remaining < blockWords || blockWords == 0 ? remaining : blockWords;
    const uint64_t sums = SumWords(0, words, count, 0);
    SendWord(static_cast<uint32_t>(sums));
    SendWord(static_cast<uint32_t>(sums >> 32));
    words += count;
    remaining -= count;
  }
}

}  // namespace zorbly::loader
