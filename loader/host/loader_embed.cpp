// Build step: checks the linked console loader against its memory limits,
// prints its sizes and writes the C++ source of the ConsoleLoader array.
//
//   zorbly_loader_embed [--goals] LOADER.elf LOADER.bin OUT.cpp
//
// --goals (developer builds) also warns where the loader is above the
// project's size goals; a user's build only fails on the hard limits.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kImageBase = 0x02000000;
constexpr std::uint32_t kResidentBase = 0x03000000;
constexpr std::uint32_t kResidentCopyLimit = 16384;  // bytes the stub's DMA moves
constexpr std::uint32_t kStateAddress = 0x03005400;
constexpr std::uint32_t kImageLimit = 28640;  // what the upload may carry
constexpr std::uint32_t kResidentGoal = 8192;
constexpr std::uint32_t kImageGoal = 26000;

std::optional<std::vector<std::uint8_t>> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) {
    return 0;
  }
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) {
    return 0;
  }
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Global symbol values of a 32-bit little-endian ELF file.
std::map<std::string, std::uint32_t> ReadSymbols(const std::vector<std::uint8_t>& elf) {
  std::map<std::string, std::uint32_t> symbols;
  if (elf.size() < 52 || elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F' || elf[4] != 1 ||
      elf[5] != 1) {
    return symbols;
  }
  const std::uint32_t sectionTable = Le32(elf, 32);
  const std::uint16_t sectionEntrySize = Le16(elf, 46);
  const std::uint16_t sectionCount = Le16(elf, 48);
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::size_t header = sectionTable + static_cast<std::size_t>(i) * sectionEntrySize;
    if (Le32(elf, header + 4) != 2) {  // SHT_SYMTAB
      continue;
    }
    const std::uint32_t offset = Le32(elf, header + 16);
    const std::uint32_t size = Le32(elf, header + 20);
    const std::uint32_t link = Le32(elf, header + 24);
    const std::size_t stringsHeader = sectionTable + static_cast<std::size_t>(link) * sectionEntrySize;
    const std::uint32_t strings = Le32(elf, stringsHeader + 16);
    const std::uint32_t stringsSize = Le32(elf, stringsHeader + 20);
    for (std::uint32_t at = offset; at + 16 <= offset + size && at + 16 <= elf.size(); at += 16) {
      const std::uint32_t nameOffset = Le32(elf, at);
      if (nameOffset >= stringsSize || strings + nameOffset >= elf.size()) {
        continue;
      }
      std::string name;
      for (std::size_t c = strings + nameOffset; c < elf.size() && elf[c] != 0; ++c) {
        name.push_back(static_cast<char>(elf[c]));
      }
      symbols[name] = Le32(elf, at + 4);
    }
  }
  return symbols;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  const bool goals = argc > 1 && std::string(argv[1]) == "--goals";
  if (goals) {
    --argc;
    ++argv;  // argv[1..3] are the files either way
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s [--goals] LOADER.elf LOADER.bin OUT.cpp\n", program);
    return 2;
  }
  const auto elf = ReadFile(argv[1]);
  const auto image = ReadFile(argv[2]);
  if (!elf || !image) {
    std::fprintf(stderr, "error: cannot read %s\n", !elf ? argv[1] : argv[2]);
    return 1;
  }
  const auto symbols = ReadSymbols(*elf);
  for (const char* needed : {"__resident_load", "__resident_start", "__resident_end", "__banner_palette"}) {
    if (!symbols.count(needed)) {
      std::fprintf(stderr, "error: %s has no symbol %s\n", argv[1], needed);
      return 1;
    }
  }
  const std::uint32_t residentOffset = symbols.at("__resident_load") - kImageBase;
  const std::uint32_t residentStart = symbols.at("__resident_start");
  const std::uint32_t residentEnd = symbols.at("__resident_end");
  const std::uint32_t residentSize = residentEnd - residentStart;
  const std::uint32_t stubSize = symbols.at("__banner_palette") - kImageBase;
  const std::size_t imageSize = image->size();

  std::printf("console loader: image %zu bytes (stub %u, banner %u, resident part %u bytes at offset 0x%X, "
              "running 0x%08X-0x%08X)\n",
              imageSize, stubSize, residentOffset - stubSize, residentSize, residentOffset, residentStart,
              residentEnd);
  bool broken = false;
  if (residentStart != kResidentBase) {
    std::fprintf(stderr, "error: resident part starts at 0x%08X, not 0x%08X\n", residentStart, kResidentBase);
    broken = true;
  }
  if (residentSize > kResidentCopyLimit) {
    std::fprintf(stderr, "error: resident part is %u bytes; the start-up copies only %u\n", residentSize,
                 kResidentCopyLimit);
    broken = true;
  }
  if (residentEnd > kStateAddress) {
    std::fprintf(stderr, "error: resident part ends at 0x%08X, at or above the state variables at 0x%08X\n",
                 residentEnd, kStateAddress);
    broken = true;
  }
  if (residentOffset + residentSize != imageSize || imageSize % 4 != 0) {
    std::fprintf(stderr, "error: image of %zu bytes does not end with the resident part (offset %u, size %u)\n",
                 imageSize, residentOffset, residentSize);
    broken = true;
  }
  if (imageSize > kImageLimit) {
    std::fprintf(stderr, "error: console loader image is %zu bytes, above its limit of %u\n", imageSize, kImageLimit);
    broken = true;
  }
  if (broken) {
    return 1;
  }
  if (goals && residentSize > kResidentGoal) {
    std::printf("warning: console loader resident part %u bytes is above the %u-byte goal\n", residentSize,
                kResidentGoal);
  }
  if (goals && imageSize > kImageGoal) {
    std::printf("warning: console loader image %zu bytes is above the %u-byte goal\n", imageSize, kImageGoal);
  }

  std::ostringstream out;
  out << "// Generated by zorbly_loader_embed from the linked console loader; do not edit.\n"
      << "#include \"console_loader.h\"\n\n"
      << "namespace zorbly {\n\n"
      << "alignas(4) const std::uint8_t ConsoleLoader[" << imageSize << "] = {";
  for (std::size_t i = 0; i < imageSize; ++i) {
    out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>((*image)[i]) << ',';
  }
  out << "\n};\n\n"
      << "const std::size_t ConsoleLoaderSize = " << imageSize << ";\n"
      << "const std::size_t ConsoleLoaderResidentOffset = " << residentOffset << ";\n"
      << "const std::size_t ConsoleLoaderResidentSize = " << residentSize << ";\n\n"
      << "}  // namespace zorbly\n";
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) {
    std::fprintf(stderr, "error: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
