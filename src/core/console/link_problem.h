#pragma once
// The first sentence of every message about a loader call the cable failed.

#include <string>

#include "core/cable/cable_channels.h"

namespace zorbly::console {

inline std::string LinkProblem(cable::CableStatus status) {
  return "The cable stopped answering (" + std::string(cable::CableStatusName(status)) + ").";
}

}  // namespace zorbly::console
