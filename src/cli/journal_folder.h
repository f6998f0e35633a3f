#pragma once
// Where the command line keeps recovery journals: the platform's state
// folder (%LOCALAPPDATA%\Zorbly on Windows, $XDG_STATE_HOME/zorbly or
// ~/.local/state/zorbly elsewhere).

#ifdef _WIN32
#include "win32/platform/win32_state_folder.h"
#else
#include "posix/posix_state_folder.h"
#endif

namespace zorbly::cli {

#ifdef _WIN32
using JournalFolder = win32::Win32StateFolder;
#else
using JournalFolder = PosixStateFolder;
#endif

}  // namespace zorbly::cli
