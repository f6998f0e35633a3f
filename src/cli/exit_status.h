#pragma once
// The command line's exit statuses; --help, the manual page and the README
// carry the same table.

namespace zorbly::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // the command ran and failed
inline constexpr int kExitUsage = 2;        // the command line is wrong
inline constexpr int kExitCancelled = 130;  // Ctrl+C: as a shell reports a program ended by SIGINT

}  // namespace zorbly::cli
