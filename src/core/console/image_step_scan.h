#pragma once
// The images a write would reach: every 32 KB step of a stretch of
// cartridge space whose header says an image starts there, as `cart info`
// finds images. Each header is read checked, so no garbled answer can hide
// an image or make one up.

#include <cstdint>
#include <vector>

#include "core/console/cartridge_map.h"
#include "core/console/checked_read.h"

namespace zorbly::console {

inline constexpr std::uint32_t kImageStep = 0x8000;

// Images starting at the steps in [from, to) (console addresses).
CheckedReadOutcome FindImagesAtSteps(LoaderCalls& calls, std::uint32_t from, std::uint32_t to,
                                     std::vector<FoundImage>& images);

// "\"TITLE\" at 0x08010000", or "the image at 0x08010000" without a title.
std::string NameImage(const FoundImage& image);
// The names joined, after `first` if given: "a, b and c".
std::string NameImages(const std::vector<FoundImage>& images, const std::string& first = {});

}  // namespace zorbly::console
