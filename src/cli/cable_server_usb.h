#pragma once
// `zorbly cable-server --cable usb[...]`: a real USB cable served over the
// networked cable's frames, for a program on another machine or under Wine.

#include <string>

#include "core/cable/cable_address.h"

namespace zorbly::cli {

// Holds the cable (claimed) from start to end, so no other program takes it
// meanwhile. Returns the exit status.
int ServeUsbCable(const cable::CableAddress& listen, const std::string& choice, bool once);

}  // namespace zorbly::cli
