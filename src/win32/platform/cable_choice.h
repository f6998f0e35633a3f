#pragma once
// The cable the Windows programs download through: the USB cable, or a
// cable server ("tcp:HOST:PORT", see core/cable/cable_frame.h), named by a
// `--cable VALUE` argument, else by the ZORBLY_CABLE environment variable.

#include <memory>
#include <string>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"

namespace zorbly::win32 {

inline constexpr const char* kCableEnvironmentVariable = "ZORBLY_CABLE";

// `arguments` without the program's name. Null with `error` set when the
// choice names no cable. `clock` must outlive the channels.
std::unique_ptr<cable::CableChannels> CreateChosenCable(const std::vector<std::string>& arguments,
                                                        cable::Clock& clock, std::string& error);

}  // namespace zorbly::win32
