// POSIX errors to file error numbers.
#include "storage/filesystem/FileErrors.h"

#include <cerrno>

namespace qz::storage {

int32_t errnoToFileError(int error) {
  switch (error) {
    case EPERM: return FileError::kNotAFile;
    case ENOENT: return FileError::kMissing;
    case EACCES: return FileError::kAccessDenied;
    case EBUSY: return FileError::kInUse;
    case EEXIST: return FileError::kDestinationExists;
    case ENOTDIR: return FileError::kNotADirectory;
    case EINVAL:
    case ELOOP:
    case ENAMETOOLONG: return FileError::kIllegalPath;
    case ENOSPC:
    case EDQUOT: return FileError::kNoSpace;
    case EROFS: return FileError::kReadOnly;
    case ENOTEMPTY: return FileError::kNotEmpty;
    default: return FileError::kIoError;
  }
}

const char* fileErrorText(int32_t number) {
  switch (number) {
#define QZ_FILE_ERROR_TEXT(n, name, text) \
  case n: return text;
    QZ_FILE_ERRORS(QZ_FILE_ERROR_TEXT)
#undef QZ_FILE_ERROR_TEXT
    default: return nullptr;
  }
}

}  // namespace qz::storage
