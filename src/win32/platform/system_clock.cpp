#include "win32/platform/system_clock.h"

#include <windows.h>

namespace zorbly::win32 {

void SystemClock::Sleep(std::uint32_t milliseconds) {
  // INFINITE is a valid DWORD; a long wait must still end.
  ::Sleep(milliseconds == INFINITE ? INFINITE - 1 : milliseconds);
}

std::uint64_t SystemClock::NowMs() { return GetTickCount64(); }

}  // namespace zorbly::win32
