#pragma once
// The one door to the machine's files. Every operation answers true or
// false (or a value); a failing one leaves a file error number
// (FileErrors.h) in the instance's last error, which stays until the next
// failure. Paths are UTF-8 with "/" as separator.
//
// An instance is cheap and used by one thread at a time; open files
// (PlatformFile) are too. LinuxFileSystem.h is the implementation.

#include <cstdint>
#include <string>

namespace qz::storage {

class FileSystem;

/// Open flags (a bit set). Valid when read or write is asked for, when
/// create, truncate, append and temporary come only with write, and when no
/// other bit is set.
namespace OpenFlags {
constexpr uint32_t kRead = 0x01;
constexpr uint32_t kWrite = 0x02;
constexpr uint32_t kCreate = 0x10;
constexpr uint32_t kTruncate = 0x20;
constexpr uint32_t kAppend = 0x40;
/// Ignore the path: open a fresh temporary file.
constexpr uint32_t kTemporary = 0x80;
}  // namespace OpenFlags
bool isValidOpenFlags(uint32_t flags);

/// The free space a checked write needs: more than this (equal is not enough).
constexpr double kWriteGuardBytes = 100.0 * 1024 * 1024;

/// The append-only view of an open file that the whole-file writers use.
/// Destroying the view closes (destroys) the whole file.
class PlatformFileWriter {
 public:
  virtual ~PlatformFileWriter() = default;
  /// Appends the bytes when the volume has more than kWriteGuardBytes free;
  /// otherwise writes nothing, records nothing and answers false
  /// (refusedForSpace() then tells why).
  virtual bool appendChecked(const void* buffer, uint64_t count) = 0;
  /// Whether the last checked write was refused by the free-space guard.
  virtual bool refusedForSpace() const = 0;
  /// Synchronises the file to storage; false (its error recorded) when the
  /// platform could not.
  virtual bool flush() = 0;
  virtual int32_t getLastError() const = 0;
  /// The POSIX error behind the last failure (for log lines), 0 when none.
  virtual int lastOsError() const = 0;
};

/// An open file: a logical position and the size this object last knew
/// (growth by another writer is not seen). Closing is destruction; a file
/// marked delete-on-close is removed then. The owner outlives it.
class PlatformFile final : public PlatformFileWriter {
 public:
  /// Made by FileSystem's opens only; takes the descriptor.
  PlatformFile(FileSystem* owner, int fd, std::string path, int64_t end);
  ~PlatformFile() override;
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;

  bool getPosition(int64_t* out) const;
  bool getSize(int64_t* out) const;
  /// whence 1: from the start; 2: from the known end; else from the
  /// position. Past the end is allowed; below 0 or an overflow records 2038,
  /// sets the position to 0 and answers false.
  bool seek(int64_t offset, int whence, int64_t* newPosition);
  /// Up to `capacity` bytes from the position (none at or past the size).
  bool read(void* buffer, uint64_t capacity, uint64_t* count);
  const std::string& path() const { return path_; }
  int32_t getLastError() const override { return lastError_; }
  int lastOsError() const override { return lastOsError_; }
  /// Cuts or extends the file to the position.
  bool truncate();
  /// write / append behind the free-space guard.
  bool writeChecked(const void* buffer, uint64_t count);
  bool appendChecked(const void* buffer, uint64_t count) override;
  bool refusedForSpace() const override { return refusedForSpace_; }
  bool flush() override;
  /// Writes at the position (a gap past the end reads as zero bytes); the
  /// size becomes the end of the file. False, with the errno's number
  /// recorded, when the platform write fails.
  bool write(const void* buffer, uint64_t count);
  /// Writes at the end of the file.
  bool append(const void* buffer, uint64_t count);
  void setDeleteOnClose(bool flag) { deleteOnClose_ = flag; }

 private:
  bool fail(int32_t number);
  bool failErrno(int error);
  bool moveHandle(int64_t to);
  bool spaceAllowsWrite();

  FileSystem* owner_;        ///< not owned
  int fd_;                   ///< owned; closed by the destructor
  std::string path_;         ///< as given to the open
  bool deleteOnClose_ = false;
  bool refusedForSpace_ = false;
  int64_t position_ = 0;
  int64_t handlePosition_;   ///< where the descriptor's offset stands
  int64_t size_;
  /// Non-zero also tells the next read or write that handlePosition_ cannot be trusted.
  int32_t lastError_ = 0;
  int lastOsError_ = 0;
};

/// An entry of a folder: kind 0 file, 1 folder; `name` is the entry's own name.
struct DirectoryEntry {
  int32_t kind = 0;
  std::string name;
};

/// The immediate entries of a folder, "." and ".." left out.
class DirectoryEnumerator {
 public:
  virtual ~DirectoryEnumerator() = default;
  virtual bool next(DirectoryEntry* entry) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  int32_t getLastError() const { return lastError_; }
  void setLastError(int32_t number) { lastError_ = number; }
  /// The POSIX error behind the last failure, also of one that records no
  /// number (for log lines); 0 when none was seen.
  int lastOsError() const { return lastOsError_; }

  // Locations. Each fills `out` and answers true unless it says otherwise.
  /// The root of the player's own data (its logs and shared objects).
  virtual bool getPlayerDataDirectory(std::string* out) = 0;
  /// The folders of the user's documents and desktop.
  virtual bool getDocumentsDirectory(std::string* out) = 0;
  virtual bool getDesktopDirectory(std::string* out) = 0;
  bool getUserDirectory(std::string* out) { return getHomeDirectory(out); }
  /// None on this platform: false, `out` untouched (the application's folder
  /// comes from the application object).
  bool getApplicationResourceDirectory(std::string*) { return false; }
  bool getRemovableStorageDirectory(std::string*) { return false; }
  /// The player's scratch folder below the temporary folder.
  virtual bool getPlayerTempDirectory(std::string* out) = 0;
  /// The application's data root (its storage folder lives below it).
  virtual bool getApplicationDataRoot(std::string* out) = 0;
  /// The user's folder of per-application data: the application data root's parent. False without a root.
  virtual bool getApplicationSupportDirectory(std::string* out) = 0;
  virtual bool getCachesDirectory(std::string* out) = 0;
  virtual bool getHomeDirectory(std::string* out) = 0;
  virtual bool getCurrentDirectory(std::string* out) = 0;
  /// The application's temporary folder, where temporary files are made.
  virtual bool getTemporaryDirectory(std::string* out) = 0;
  /// "Logs" below the player's data folder, made when missing.
  bool getLogsDirectory(std::string* out);

  // Queries; none changes anything.
  virtual bool exists(const std::string& path) = 0;
  virtual bool isDirectory(const std::string& path) = 0;
  virtual bool isSymbolicLink(const std::string& path) = 0;
  /// Missing: records 3003. Else whether the last component begins with ".".
  virtual bool isHidden(const std::string& path) = 0;
  /// 0 missing, 1 not readable, 2 readable only, 3 readable and writable.
  virtual int32_t getAccessMode(const std::string& path) = 0;
  virtual bool getFileSize(const std::string& path, int64_t* size) = 0;
  /// The size an open for reading sees; a folder is 0.
  bool getItemSize(const std::string& path, int64_t* size);
  /// Milliseconds since 1970; a missing creation time takes the modification time.
  virtual bool getFileTimes(const std::string& path, double* creation, double* modification) = 0;
  /// Free and total bytes of the volume holding the path; false (nothing
  /// recorded, outputs untouched) when the platform cannot say.
  virtual bool getVolumeSpace(const std::string& path, double* free, double* total) = 0;
  bool getSpaceAvailable(const std::string& path, double* free);
  /// Synchronises an open file's descriptor to storage: 0, or the errno.
  virtual int syncDescriptor(int fd) = 0;
  virtual bool readSymbolicLink(const std::string& path, std::string* target) = 0;

  // Changes.
  /// Makes every missing level (each with its parent's permissions); true
  /// when a folder is there afterwards. A level that is a file answers
  /// false with nothing recorded.
  virtual bool createDirectory(const std::string& path) = 0;
  /// createDirectory of the text before the last "/"; false without one.
  bool createParentDirectory(const std::string& path);
  virtual bool deleteFile(const std::string& path) = 0;
  /// A link is unlinked; a folder removed when empty (else 3010).
  virtual bool deleteEmptyDirectory(const std::string& path) = 0;
  virtual bool deleteDirectoryTree(const std::string& path) = 0;
  /// Moves `path` to `newPath` (a bare name stays in the folder of
  /// `path`), replacing a file there in one step.
  virtual bool renameItem(const std::string& newPath, const std::string& path) = 0;
  /// Moves `from` to `to`; an item at `to` is removed first when
  /// overwriting, else 3012.
  virtual bool moveItem(const std::string& from, const std::string& to, bool overwrite) = 0;
  /// Copies `from` (a folder with all it holds) to `to`, as moveItem clears
  /// and refuses the destination.
  virtual bool copyItem(const std::string& from, const std::string& to, bool overwrite) = 0;
  virtual bool createSymbolicLink(const std::string& target, const std::string& link) = 0;
  /// A new empty file (0644) or folder (0755) named "PryleTmp.XXXXXX" in
  /// the temporary folder, or in `directory` (the In forms; createTempFileIn
  /// makes the folder first).
  virtual bool createTempFile(std::string* out) = 0;
  virtual bool createTempDirectory(std::string* out) = 0;
  virtual bool createTempFileIn(const std::string& directory, std::string* out) = 0;
  virtual bool createTempDirectoryIn(const std::string& directory, std::string* out) = 0;
  /// A fresh file in the temporary folder; its path into `out`.
  virtual bool makeTempFilePath(std::string* out) = 0;

  // Open files.
  virtual PlatformFile* openFile(const std::string& path, uint32_t flags) = 0;
  virtual PlatformFile* openForRead(const std::string& path) = 0;
  /// Mode 1 empties the file; any other mode keeps it. Every write through
  /// the view lands at the end.
  virtual PlatformFileWriter* openForWrite(const std::string& path, int mode) = 0;
  /// Removed from disk when closed.
  virtual PlatformFile* openAnonymousTempFile() = 0;

  // Folders.
  /// Null when the folder is missing or empty; else `entry` holds the first entry.
  virtual DirectoryEnumerator* openDirectory(const std::string& path, DirectoryEntry* entry) = 0;
  /// One entry, the folder "/"; continue with nextDirectoryEntry, end with closeDirectory.
  DirectoryEnumerator* openRootDirectories(DirectoryEntry* entry);

  // File URLs (FilePaths.h); which form a caller uses is its own choice.
  bool pathToUrl(const std::string& path, std::string* url);
  bool pathToUrlLegacy(const std::string& path, std::string* url);
  bool urlToPath(const std::string& url, std::string* path);
  bool urlToPathLegacy(const std::string& url, std::string* path);
  /// One step towards the canonical path: a link replaced by its
  /// destination, or the names as they are on disk (matched ignoring case).
  /// False, the path unchanged, when a component exists under no case.
  virtual bool canonicalStep(std::string* path) = 0;
  /// Steps until the path stays the same; false (unchanged) when a step
  /// fails or 30 steps do not settle it.
  bool canonicalizePath(std::string* path);
  /// There is no trash here: the item is removed; answers whether nothing remains.
  bool moveToTrash(const std::string& path);
  /// The backup mark of a file or folder; false when the volume cannot keep one.
  virtual bool setExcludedFromBackup(const std::string& path, bool excluded) = 0;
  virtual bool isExcludedFromBackup(const std::string& path) = 0;
  /// Keeps the shared-object store of content whose file name changed: the
  /// folder of `pathText` (its last component dropped) becomes a link to the
  /// old folder named after the executable, when that one exists.
  virtual bool linkLegacyContentFolder(const char* pathText) = 0;

  // What this platform answers without doing anything.
  void initialize() {}
  bool isPackage(const std::string&) { return false; }
  bool isBlackListed(const std::string&) { return false; }
  bool getDownloadedStatus(const std::string&) { return false; }
  bool setDownloadedStatus(const std::string&, const std::string&, const std::string&, bool) { return true; }
  bool commitDownloadedFile(const std::string&) { return true; }
  bool openWithDefaultApplication(const std::string&) { return false; }
  bool hasSaveHandles() const { return false; }
  PlatformFile* openSaveHandle(int32_t, const std::string&) { return nullptr; }
  /// No creator codes here: records 3003 and answers 0.
  uint32_t getCreatorCode(const std::string& path);
  void toNativePath(const std::string& in, std::string* out) { *out = in; }
  void toDatabasePath(const std::string& in, std::string* out) { *out = in; }
  const std::string& toNativeText(const std::string& text) { return text; }
  bool normalizePathText(std::string*) { return true; }
  bool nextDirectoryEntry(DirectoryEnumerator* enumerator, DirectoryEntry* entry);
  void closeDirectory(DirectoryEnumerator* enumerator);

  // Logs.
  /// Writes `text` to the file `name` of the logs folder (mode 1 empties it
  /// first). An empty text in any other mode writes nothing and answers false.
  bool writeLogFile(const std::string& name, const std::string& text, int mode);
  /// Reopens the process's standard error on `path` ("w" or "a").
  bool redirectStandardError(const std::string& path, bool truncate);

 protected:
  bool record(int32_t number, int osError = 0) {
    lastError_ = number;
    lastOsError_ = osError;
    return false;
  }
  /// The errno's number, and the errno itself.
  bool recordErrno(int error);
  bool noteOsError(int error) {
    lastOsError_ = error;
    return false;
  }

 private:
  int32_t lastError_ = 0;
  int lastOsError_ = 0;
};

}  // namespace qz::storage
