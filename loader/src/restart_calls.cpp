// The two calls that end a session by restarting the console.
#include "calls.h"
#include "data_buffer.h"
#include "soft_reset.h"

namespace zorbly::loader {

void RamLoad(const CallWords& call) {
  ReceiveToBuffer(call.arg1);
  SoftReset(1);
}

void FlashEnd(const CallWords&) { SoftReset(0); }

}  // namespace zorbly::loader
