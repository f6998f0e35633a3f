#pragma once
// The command line's exit statuses.

namespace zorbly::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the command ran and failed
inline constexpr int kExitUsage = 2;   // the command line is wrong
inline constexpr int kExitCancelled = 130;  // stopped by Ctrl+C, as a shell reports SIGINT

}  // namespace zorbly::cli
