#include "core/io/file_error.h"

#include <cerrno>

namespace zorbly {

std::string_view FileErrorText(FileError error) {
  switch (error) {
    case FileError::kNone: return "";
    case FileError::kUnknown: return "the system gave no reason";
    case FileError::kNotFound: return "no such file";
    case FileError::kFolderMissing: return "the folder does not exist";
    case FileError::kNotAFolder: return "a part of the path is not a folder";
    case FileError::kPermissionDenied: return "permission denied";
    case FileError::kReadOnly: return "is read-only";
    case FileError::kReadOnlyFileSystem: return "the disk is read-only";
    case FileError::kIsDirectory: return "is a directory";
    case FileError::kNotAFile: return "is not a regular file";
    case FileError::kNoSpace: return "no space left on the device";
    case FileError::kQuotaExceeded: return "disk quota exceeded";
    case FileError::kTooLarge: return "the file would be too large";
    case FileError::kLinkLoop: return "too many symbolic links (a loop?)";
    case FileError::kNameTooLong: return "the name is too long";
    case FileError::kBadName: return "the name is not allowed";
    case FileError::kNoReader: return "nothing is reading from it";
    case FileError::kInUse: return "in use by another program";
    case FileError::kInputOutput: return "input/output error";
  }
  return "the system gave no reason";
}

FileError FileErrorFromErrno(int number) {
  switch (number) {
    case 0: return FileError::kUnknown;
    case ENOENT: return FileError::kNotFound;
    case ENOTDIR: return FileError::kNotAFolder;
    case EACCES:
    case EPERM: return FileError::kPermissionDenied;
    case EROFS: return FileError::kReadOnlyFileSystem;
    case EISDIR: return FileError::kIsDirectory;
    case ENOSPC: return FileError::kNoSpace;
#ifdef EDQUOT
    case EDQUOT: return FileError::kQuotaExceeded;
#endif
    case EFBIG: return FileError::kTooLarge;
    case ELOOP: return FileError::kLinkLoop;
    case ENAMETOOLONG: return FileError::kNameTooLong;
    case EINVAL: return FileError::kBadName;
    case ENXIO: return FileError::kNoReader;
    case EPIPE: return FileError::kNoReader;
    case EBUSY:
    case ETXTBSY: return FileError::kInUse;
    case EIO: return FileError::kInputOutput;
    default: return FileError::kUnknown;
  }
}

FileError FileErrorFromCode(const std::error_code& code) {
  const std::error_condition condition = code.default_error_condition();
  if (condition.category() != std::generic_category()) return FileError::kUnknown;
  return FileErrorFromErrno(condition.value());
}

std::string WithReason(const std::string& text, FileError error) {
  if (error == FileError::kNone) return text;
  return text + " (" + std::string(FileErrorText(error)) + ")";
}

}  // namespace zorbly
