#pragma once
// A 5x7 bitmap font for the pictures the core draws: printable ASCII, one
// byte per column with bit 0 at the top; anything else shows as '?'.

#include <cstdint>

namespace zorbly::console {

inline constexpr int kMapGlyphWidth = 5;
inline constexpr int kMapGlyphHeight = 7;

// Five column bytes.
const std::uint8_t* MapFontGlyph(char c);

}  // namespace zorbly::console
