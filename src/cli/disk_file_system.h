#pragma once
// The real disk for the command line: the system's own calls on Windows
// (any file name, safe replacement that keeps attributes), the standard
// library elsewhere.

#ifdef _WIN32
#include "win32/platform/win32_file_system.h"
#else
#include "core/io/std_file_system.h"
#endif

namespace zorbly::cli {

#ifdef _WIN32
using DiskFileSystem = win32::Win32FileSystem;
#else
using DiskFileSystem = StdFileSystem;
#endif

}  // namespace zorbly::cli
