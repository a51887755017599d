#pragma once
// Whole-file reads and writes through the player's file system: the
// configuration, settings and shared-object files, the asset cache and some
// loaders share these. The file system itself belongs to the storage layer;
// PlayerFileSystem is the least of it these routines need.

#include <cstdint>

namespace qz {

/// An open file for reading. Released, never deleted, by its user.
class PlayerFile {
 public:
  virtual bool size(int64_t& out) = 0;
  /// Reads up to `count` bytes; `got` says how many.
  virtual bool read(void* buffer, uint32_t count, uint32_t& got) = 0;
  virtual void release() = 0;

 protected:
  virtual ~PlayerFile() = default;
};

class PlayerFileWriter {
 public:
  virtual bool write(const void* data, uint32_t length) = 0;
  virtual void release() = 0;

 protected:
  virtual ~PlayerFileWriter() = default;
};

/// Write modes.
enum class FileWriteMode : int { Truncate = 0, Append = 1 };

class PlayerFileSystem {
 public:
  virtual ~PlayerFileSystem() = default;
  /// Null when the file cannot be opened.
  virtual PlayerFile* openForRead(const char* path) = 0;
  virtual PlayerFileWriter* openForWrite(const char* path, FileWriteMode mode) = 0;
};

/// The local file system of this machine (paths as given).
PlayerFileSystem& localFileSystem();

class PlatformServices {
 public:
  /// Exactly `count` bytes from the start of the file, or false.
  static bool readFileHead(PlayerFileSystem& fs, const char* path, void* buffer, uint32_t count);
  /// The whole file followed by two zero bytes (runtimeAlloc; the caller
  /// frees it with runtimeFree), its size in `size`; null when the file is
  /// missing, unreadable, or too large for 32 bits.
  static uint8_t* readWholeFile(PlayerFileSystem& fs, const char* path, uint32_t& size);
  /// The file as UTF-8 text (runtimeAlloc, NUL-terminated): a UTF-8 mark is
  /// dropped, UTF-16 with either mark converted, anything else taken as
  /// the system code page. Null as for readWholeFile.
  static char* readTextFile(PlayerFileSystem& fs, const char* path);
  static bool writeWholeFile(PlayerFileSystem& fs, const char* path, const void* data, uint32_t length,
                             FileWriteMode mode);
};

/// Clamps to 0..0xFFFFFFFF; true when `v` has a bit above bit 31 set.
bool clampFileSize(int64_t v, uint32_t& out);
/// Clamps to 0..0x7FFFFFFF; true when a bit from bit 31 upwards is set.
bool clampToInt32(int64_t v, int32_t& out);

}  // namespace qz
