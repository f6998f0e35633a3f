#pragma once
// A 5x7 bitmap font for the pictures the core draws: printable ASCII, one
// word per column with bit 0 at the top; g, j, p, q and y reach two rows
// below the baseline. Anything else shows as '?'.

#include <cstdint>

namespace zorbly::console {

inline constexpr int kMapGlyphWidth = 5;
inline constexpr int kMapGlyphHeight = 7;   // capitals and digits
inline constexpr int kMapGlyphDescent = 2;  // rows below them

// Five columns.
const std::uint16_t* MapFontGlyph(char c);

}  // namespace zorbly::console
