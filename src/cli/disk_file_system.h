#pragma once
// The disk as the command line writes it: the platform's own file system,
// which keeps links, owners and devices safe when files are replaced.

#include "core/io/std_file_system.h"
#ifndef _WIN32
#include "posix/posix_file_system.h"
#endif

namespace zorbly::cli {

#ifdef _WIN32
using DiskFileSystem = StdFileSystem;
#else
using DiskFileSystem = PosixFileSystem;
#endif

}  // namespace zorbly::cli
