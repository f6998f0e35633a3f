#pragma once
// Why a file operation failed, in words a user understands. The platform
// file systems map their own error codes onto these.

#include <string>
#include <string_view>
#include <system_error>

namespace zorbly {

enum class FileError {
  kNone,
  kUnknown,
  kNotFound,           // no such file
  kFolderMissing,      // the folder it would go in does not exist
  kNotAFolder,         // a part of the path is a file, not a folder
  kPermissionDenied,
  kReadOnly,           // the file is marked read-only
  kReadOnlyFileSystem, // the disk is mounted or shared read-only
  kIsDirectory,
  kNotAFile,           // a disk, socket or other thing that is not a file
  kNoSpace,
  kQuotaExceeded,
  kTooLarge,
  kLinkLoop,
  kNameTooLong,
  kBadName,            // the system does not allow such a name
  kNoReader,           // a FIFO or device nobody reads
  kInUse,              // another program holds the file
  kInputOutput,        // the device reported a read or write error
};

// Lower case, no full stop: "permission denied", "is a directory".
std::string_view FileErrorText(FileError error);

// The C library's errno value, as far as the standard names it.
FileError FileErrorFromErrno(int number);

// A standard library error (std::filesystem's), as far as it maps onto the
// C library's errno values.
FileError FileErrorFromCode(const std::error_code& code);

// "TEXT (reason)", or TEXT alone when there is no reason to give.
std::string WithReason(const std::string& text, FileError error);

}  // namespace zorbly
