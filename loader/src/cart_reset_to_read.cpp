#include "calls.h"
#include "flash_driver.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {

void ResetToRead(uint32_t offset) {
  using namespace zorbly::protocol;
  volatile uint16_t* at = CartAt(offset);
  switch (state.cartKind) {
    case kCartIntelSingle:
    case kCartSharp:
    case kCartIntelBottomSingle:
      *at = 0x00FF;
      break;
    case kCartIntelPair:
    case kCartIntelParamPair:
    case kCartPagePair:
      at[1] = 0x00FF;
      at[0] = 0x00FF;
      break;
    case kCartCommandSet1M:
    case kCartCommandSet2M:
      *at = 0x00F0;
      break;
    default:
      break;
  }
  // The backup area lives in the cartridge's own flash.
  if (state.saveType == kSaveCartFlash) {
    CART16(0) = 0x00FF;
  }
}

}  // namespace zorbly::loader
