// The few library routines the compiler may call on its own: block memory
// operations for aggregate copies, and division (the CPU has no divide
// instruction). Built with -fno-tree-loop-distribute-patterns so that these
// loops are not turned back into calls to themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  while (count-- != 0) {
    *to++ = *from++;
  }
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  if (to <= from) {
    return memcpy(destination, source, count);
  }
  while (count-- != 0) {
    to[count] = from[count];
  }
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  while (count-- != 0) {
    *to++ = static_cast<uint8_t>(value);
  }
  return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
  const auto* a = static_cast<const uint8_t*>(left);
  const auto* b = static_cast<const uint8_t*>(right);
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return 0;
}

// Quotient in r0, remainder in r1: a 64-bit return value travels in r0:r1.
uint64_t __aeabi_uidivmod(uint32_t numerator, uint32_t denominator) {
  uint32_t quotient = 0;
  uint32_t remainder = 0;
  if (denominator != 0) {
    for (int bit = 31; bit >= 0; --bit) {
      remainder = (remainder << 1) | ((numerator >> bit) & 1u);
      if (remainder >= denominator) {
        remainder -= denominator;
        quotient |= 1u << bit;
      }
    }
  }
  return (static_cast<uint64_t>(remainder) << 32) | quotient;
}

uint32_t __aeabi_uidiv(uint32_t numerator, uint32_t denominator) {
  return static_cast<uint32_t>(__aeabi_uidivmod(numerator, denominator));
}

uint64_t __aeabi_idivmod(int32_t numerator, int32_t denominator) {
  const bool negativeQuotient = (numerator < 0) != (denominator < 0);
  const uint32_t n = numerator < 0 ? 0u - static_cast<uint32_t>(numerator) : static_cast<uint32_t>(numerator);
  const uint32_t d = denominator < 0 ? 0u - static_cast<uint32_t>(denominator) : static_cast<uint32_t>(denominator);
  const uint64_t unsignedResult = __aeabi_uidivmod(n, d);
  uint32_t quotient = static_cast<uint32_t>(unsignedResult);
  uint32_t remainder = static_cast<uint32_t>(unsignedResult >> 32);
  if (negativeQuotient) {
    quotient = 0u - quotient;
  }
  if (numerator < 0) {
    remainder = 0u - remainder;  // the remainder takes the numerator's sign
  }
  return (static_cast<uint64_t>(remainder) << 32) | quotient;
}

int32_t __aeabi_idiv(int32_t numerator, int32_t denominator) {
  return static_cast<int32_t>(static_cast<uint32_t>(__aeabi_idivmod(numerator, denominator)));
}

}  // extern "C"
