#pragma once
// A program run in a test folder as a user's shell would run it, and the
// files it leaves: what the command-line tests share.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process_runner.h"

namespace zorbly::testing {

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline std::string ReadText(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// `args` split at blanks (single quotes keep them), run in `dir`; the
// console's CR LF line ends become LF.
inline Outcome RunIn(const std::filesystem::path& dir, const std::filesystem::path& program, const std::string& args) {
  Outcome run;
  run.status = RunProcess(program, SplitArguments(args), dir, dir / "stdout.txt", dir / "stderr.txt");
  run.out = ReadText(dir / "stdout.txt");
  run.err = ReadText(dir / "stderr.txt");
  std::filesystem::remove(dir / "stdout.txt");
  std::filesystem::remove(dir / "stderr.txt");
  for (std::string* text : {&run.out, &run.err}) {
    for (std::size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
  }
  return run;
}

}  // namespace zorbly::testing
