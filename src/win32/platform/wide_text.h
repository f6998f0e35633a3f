#pragma once
// Text between the core's narrow strings and the system's wide-character
// calls. The core speaks UTF-8; a narrow string that is not valid UTF-8 came
// from somewhere older (a settings file written in the system's code page)
// and is read in that code page instead, so it still names the same file.

#include <string>
#include <string_view>

namespace zorbly::win32 {

std::wstring WideFromNarrow(std::string_view text);
// Characters the system cannot map become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace zorbly::win32
