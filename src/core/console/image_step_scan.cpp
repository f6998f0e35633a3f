/*
 * Finds images in a stretch of cartridge space by reading the header at each 32 KB step with
 * CheckedRead and keeping those ReadImageHeader accepts. NameImage and NameImages turn what was
 * found into text for messages.
 */
#include "core/console/image_step_scan.h"

#include <array>

#include "core/console/flash_check.h"
#include "core/console/hex_word.h"

namespace zorbly::console {

CheckedReadOutcome FindImagesAtSteps(LoaderCalls& calls, std::uint32_t from, std::uint32_t to,
                                     std::vector<FoundImage>& images) {
  images.clear();
  CheckedReadOutcome outcome;
  // With no step in range, the outcome reports agreement, so an empty stretch is not a failure.
  outcome.agreed = true;
  // Rounds `from` up to the next step counted from cartridge space: 0x08001000 gives 0x08008000,
  // and 0x08010000 stays.
  const std::uint64_t first = kCartridgeSpace + (std::uint64_t{from} - kCartridgeSpace + kImageStep - 1) / kImageStep * kImageStep;
  for (std::uint64_t at = first; at < to; at += kImageStep) {
    std::array<std::uint8_t, kImageHeaderBytes> header{};
    outcome = CheckedRead(calls, static_cast<std::uint32_t>(at), header);
    // The first header that fails to read ends the scan; the images found before it stay in
    // `images`.
    if (!outcome.ok()) return outcome;
    FoundImage image;
    if (ReadImageHeader(header, static_cast<std::uint32_t>(at), image)) images.push_back(image);
  }
  return outcome;
}

std::string NameImage(const FoundImage& image) {
  if (image.title.empty()) return "the image at " + HexWord(image.address);
  return "\"" + image.title + "\" at " + HexWord(image.address);
}

std::string NameImages(const std::vector<FoundImage>& images, const std::string& first) {
  std::vector<std::string> names;
  if (!first.empty()) names.push_back(first);
  for (const FoundImage& image : images) names.push_back(NameImage(image));
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with " and ", the others with ", "; a single name stands alone.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace zorbly::console
