#pragma once
// zorbly cable list | udev-rule VVVV:PPPP: finding the USB cable and letting
// the user at the seat use it.

#include <string>
#include <vector>

namespace zorbly::cli {

// `args` without "cable".
int RunCableCommand(const std::vector<std::string>& args);

// Every USB device with the cable's layout, one line each: the word that
// names it for --cable, whether this user may use it, its product text.
int RunCableList(const std::vector<std::string>& args);

// A udev rule that gives the user at the seat the device with these ids.
int RunCableUdevRule(const std::vector<std::string>& args);

}  // namespace zorbly::cli
