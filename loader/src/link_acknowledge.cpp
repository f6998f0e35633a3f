#include "link_port.h"
#include "remote_protocol.h"

namespace zorbly::loader {

void SendAcknowledge() { SendWord(protocol::kSessionMarker); }

}  // namespace zorbly::loader
