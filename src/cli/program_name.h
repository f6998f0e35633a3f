#pragma once
// The name the user runs the command line by ("zorbly"; the Windows build's
// executable is zorbly-cli.exe), for the help and the hints that name a
// command to type.

#include <string>
#include <string_view>

namespace zorbly::cli {

#ifdef ZORBLY_PROGRAM_NAME
inline constexpr const char* kProgramName = ZORBLY_PROGRAM_NAME;
#else
inline constexpr const char* kProgramName = "zorbly";
#endif

// `text` with each command to type ("zorbly build ...", "see zorbly --help")
// under kProgramName; file names such as zorbly.ini stay.
std::string UnderProgramName(std::string_view text);

}  // namespace zorbly::cli
