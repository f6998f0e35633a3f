#include "sim/loader_session.h"

#include "loader/host/console_loader.h"

namespace zorbly::sim {

LoaderSession::LoaderSession() {
  console_.WriteBytes(kLoadAddress, std::span<const std::uint8_t>(zorbly::ConsoleLoader, zorbly::ConsoleLoaderSize));
  console_.SetProgramCounter(kLoadAddress);
  RunLoader();
}

StopReason LoaderSession::RunLoader() {
  const std::uint64_t before = console_.instructionsExecuted();
  lastStop_ = console_.Run(budget_);
  lastRunInstructions_ = console_.instructionsExecuted() - before;
  // Words the master clocked in while the loader was receiving are echoes,
  // not replies.
  console_.link().TakeReceived();
  return lastStop_;
}

StopReason LoaderSession::Call(std::uint32_t code, std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3) {
  const std::uint32_t words[] = {code, arg1, arg2, arg3};
  return Send(words);
}

StopReason LoaderSession::Send(std::span<const std::uint32_t> words) {
  for (std::uint32_t word : words) console_.link().Queue(word);
  return RunLoader();
}

std::vector<std::uint32_t> LoaderSession::Receive(std::size_t count) {
  // The master's outgoing words are ignored while the loader sends.
  for (std::size_t i = 0; i < count; ++i) console_.link().Queue(0);
  const std::uint64_t before = console_.instructionsExecuted();
  lastStop_ = console_.Run(budget_);
  lastRunInstructions_ = console_.instructionsExecuted() - before;
  return console_.link().TakeReceived();
}

std::size_t LoaderSession::PendingToLoader() const { return console_.link().queued(); }

}  // namespace zorbly::sim
