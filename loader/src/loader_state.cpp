#include "loader_state.h"

namespace zorbly::loader {

// Placed at 0x03005400 by the linker script and never initialised.
__attribute__((section(".state"))) LoaderState state;

}  // namespace zorbly::loader
