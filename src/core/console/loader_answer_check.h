#pragma once
// The loader's answers about the cartridge and its save held to what a
// cartridge can be, before anything is done with them: a flipped bit or a
// word out of step must not decide how much is read, kept or erased.

#include <cstdint>
#include <optional>
#include <string>

#include "core/console/loader_calls.h"

namespace zorbly::console {

// Why a CartInfo answer (or the cartridge facts a running loader left in the
// cable) is not one the loader can give: kind 0 to 9 with that kind's
// capacities and erase-block size (a power of two, not above the capacity;
// at most 32 MB); nullopt when it is.
std::optional<std::string> CheckCartInfo(const CartInfoAnswer& cart);

// Why a LoaderInfo answer is not a backup-memory type (0 to 7).
std::optional<std::string> CheckSaveTypeAnswer(std::uint32_t saveType);

}  // namespace zorbly::console
