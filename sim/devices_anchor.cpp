// Keeps the device library non-empty while models are added.
namespace zorbly::sim {
int DevicesAnchor() { return 0; }
}  // namespace zorbly::sim
