#pragma once
// The disk as the command line writes it: the platform's own file system,
// which keeps links, owners and devices safe when files are replaced (and
// on Windows takes any file name through the wide-character calls).

#ifdef _WIN32
#include "win32/platform/win32_file_system.h"
#else
#include "posix/posix_file_system.h"
#endif

namespace zorbly::cli {

#ifdef _WIN32
using DiskFileSystem = win32::Win32FileSystem;
#else
using DiskFileSystem = PosixFileSystem;
#endif

}  // namespace zorbly::cli
