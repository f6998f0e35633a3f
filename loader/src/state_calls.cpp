// Calls that report what an earlier call recorded.
#include "calls.h"
#include "link_port.h"
#include "loader_state.h"

namespace zorbly::loader {

void MapperInfo(const CallWords&) { SendWord(state.mapperPresent); }

}  // namespace zorbly::loader
