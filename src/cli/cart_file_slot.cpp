#include "cli/cart_file_slot.h"

#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
#include "sim/cable/slot_contents.h"
#endif

namespace zorbly::cli {

bool ResolveVirtualSlot(FileSystem& fs, const DownloadOptions& options, std::string& cart, std::string& save,
                        std::string& error) {
  if (options.changeCart && options.cartFile.empty()) {
    error = "--change-cart changes the cartridge a --cart-file holds; give the --cart-file";
    return false;
  }
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
  return sim::ResolveCartFile(fs, options.cartFile, cart, save, options.changeCart, error);
#else
  (void)fs, (void)cart, (void)save;
  return true;
#endif
}

}  // namespace zorbly::cli
