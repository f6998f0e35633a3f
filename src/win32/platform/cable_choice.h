#pragma once
// The cable the Windows programs download through: the USB cable, or a
// cable server ("tcp:HOST:PORT", see core/cable/cable_frame.h), named by a
// `--cable VALUE` argument, else by the ZORBLY_CABLE environment variable,
// else by the key "cable" of zorbly.ini. The USB cable is found through its
// driver: the ids of "usb:VVVV:PPPP[@BUS.ADDR]" are taken, but not needed.

#include <memory>
#include <string>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"

namespace zorbly::win32 {

inline constexpr const char* kCableEnvironmentVariable = "ZORBLY_CABLE";

// `arguments` without the program's name; `settingsPath` the settings file
// (empty: zorbly.ini in the current directory, as the window resolves it).
// Null with `error` set when the choice names no cable. `clock` must
// outlive the channels.
std::unique_ptr<cable::CableChannels> CreateChosenCable(const std::vector<std::string>& arguments,
                                                        cable::Clock& clock, std::string& error,
                                                        const std::string& settingsPath = {});

}  // namespace zorbly::win32
