// The virtual console's catalogue, in a file of its own so that the option
// checks link without the console (the command-line fuzzer has none).

#include "cli/cable_backend.h"

#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
#include "sim/cable/virtual_cable.h"
#endif

namespace zorbly::cli {

std::vector<std::string> VirtualCartridgeList() {
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
  return sim::VirtualCable::CartridgeList();
#else
  return {};
#endif
}

}  // namespace zorbly::cli
