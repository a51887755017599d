#pragma once
// The file error numbers of the file-system layer (the player's error
// numbers its callers turn into IOErrors or error events), and the mapping
// from POSIX errors to them.

#include <cstdint>

namespace qz::storage {

// number, name, text
#define QZ_FILE_ERRORS(X)                                            \
  X(2038, IoError, "File I/O Error.")                                \
  X(3000, IllegalPath, "Illegal path name.")                         \
  X(3001, AccessDenied, "File or directory access denied.")          \
  X(3003, Missing, "File or directory does not exist.")              \
  X(3004, NoSpace, "Insufficient file space.")                       \
  X(3006, NotAFile, "Not a file.")                                   \
  X(3007, NotADirectory, "Not a directory.")                         \
  X(3008, ReadOnly, "Read-only or write-protected media.")           \
  X(3010, NotEmpty, "Directory is not empty.")                       \
  X(3011, DestinationExists, "Move or copy destination already exists.") \
  X(3012, CannotDelete, "Cannot delete file or directory.")          \
  X(3013, InUse, "File or directory is in use.")

namespace FileError {
#define QZ_FILE_ERROR_CONSTANT(number, name, text) constexpr int32_t k##name = number;
QZ_FILE_ERRORS(QZ_FILE_ERROR_CONSTANT)
#undef QZ_FILE_ERROR_CONSTANT
}  // namespace FileError

/// The file error number of a POSIX errno value (by name, so this
/// system's numbering holds); anything unlisted gives 2038.
int32_t errnoToFileError(int error);

/// The error table's text of a file error number; null for other numbers.
const char* fileErrorText(int32_t number);

}  // namespace qz::storage
