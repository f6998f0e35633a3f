#pragma once
// What every window test against a cable server starts with: its arguments
// (ZORBLY_EXE ARTIFACT_DIR PORT CART_FILE), a work folder of its own, the
// main window's caption and ROMs to add.
#include <windows.h>

#include <cstdio>
#include <string>

#include "outside_window.h"

namespace outside {

constexpr const wchar_t* kMainCaption = L"Zorbly-Quellcord 1.1";

struct EndToEndRun {
  std::wstring exe;
  std::wstring artifacts;
  std::wstring port;
  std::wstring cartFile;
  std::wstring work;  // in the temporary folder, named after `workName` and the process
};

// False, with the usage printed, when the arguments are not the four.
inline bool StartEndToEndRun(int argc, char** argv, const char* program, const std::wstring& workName,
                             EndToEndRun& run) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ZORBLY_EXE ARTIFACT_DIR PORT CART_FILE\n", program);
    return false;
  }
  run.exe = WindowsPath(argv[1]);
  run.artifacts = WindowsPath(argv[2]);
  run.port = WindowsPath(argv[3]);
  run.cartFile = WindowsPath(argv[4]);
  CreateDirectoryW(run.artifacts.c_str(), nullptr);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  run.work = std::wstring(temp) + workName + L" " + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(run.work.c_str(), nullptr);
  return true;
}

// An iNES ROM of `dataBytes` after its header, filled from `seed`.
inline std::string InesRom(size_t dataBytes, unsigned seed) {
  std::string rom("NES\x1a\x08\x00", 6);
  rom.append(10, '\0');
  for (size_t i = 0; i < dataBytes; ++i) rom.push_back(static_cast<char>((i * 31 + (i >> 7) + seed) & 0xFF));
  return rom;
}

}  // namespace outside
