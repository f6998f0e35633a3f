#pragma once
// The core speaks UTF-8; the window speaks UTF-16. Conversions at the edge.

#include <string>
#include <string_view>

namespace zorbly::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace zorbly::win32
