// The resident part's entry and its endless command loop.
#ifndef ZORBLY_LOADER_COMMAND_LOOP_H
#define ZORBLY_LOADER_COMMAND_LOOP_H

namespace zorbly::loader {

// Called by the resident start-up once the stacks are set.
[[noreturn]] void ResidentMain();

[[noreturn]] void CommandLoop();

}  // namespace zorbly::loader

#endif
