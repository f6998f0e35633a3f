#pragma once
// The command line's exit statuses; --help, the manual page and the README
// carry the same table.

namespace zorbly::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the command ran and failed
inline constexpr int kExitUsage = 2;   // the command line is wrong
// 3 to 7: the cable could not be used, and nothing was sent.
inline constexpr int kExitCableNotFound = 3;  // no such cable (or no cable server at the address)
inline constexpr int kExitCableDenied = 4;    // the system does not let this user open it
inline constexpr int kExitCableBusy = 5;      // another program holds it (or the cart file)
inline constexpr int kExitCableNotACable = 6; // the device named is not shaped like the cable
inline constexpr int kExitCableSeveral = 7;   // several cables fit; the choice must say which
inline constexpr int kExitCableUnplugged = 8; // the cable went away during the command
inline constexpr int kExitCancelled = 130;     // Ctrl+C: as a shell reports a program ended by SIGINT

}  // namespace zorbly::cli
