#pragma once
// The file-system layer on POSIX. The locations follow one data root: the
// player's data in "Documents", caches in "Caches", the application's own
// storage below the root itself; temporary files go to the application's
// temporary folder.

#include <string>

#include "storage/filesystem/FileSystem.h"

namespace qz::storage {

/// Where a LinuxFileSystem's folders are. Defaults: the data root of this
/// user (XDG_DATA_HOME, else ~/.local/share, then the application id), the
/// temporary folder from TMPDIR, else "/tmp".
struct FileSystemConfig {
  std::string dataRoot;
  std::string temporaryDirectory;
  std::string homeDirectory;
  /// Free and total bytes of the volume holding a path (statvfs unless a
  /// test puts its own here); false when unknown.
  bool (*volumeSpace)(const std::string& path, double* free, double* total) = nullptr;
  /// Synchronises an open file to storage: 0 or the errno (fsync unless a
  /// test puts its own here).
  int (*syncFile)(int fd) = nullptr;

  /// The running program (its name gives the old content folder's name);
  /// empty: /proc/self/exe.
  std::string executablePath;
  /// The root content the application's descriptor names; empty: none named.
  std::string initialWindowContent;

  static FileSystemConfig defaults(const std::string& applicationId);
};

class LinuxFileSystem final : public FileSystem {
 public:
  explicit LinuxFileSystem(FileSystemConfig config);
  /// The defaults of an unnamed application.
  LinuxFileSystem();

  bool getPlayerDataDirectory(std::string* out) override;
  bool getPlayerTempDirectory(std::string* out) override;
  bool getApplicationDataRoot(std::string* out) override;
  bool getApplicationSupportDirectory(std::string* out) override;
  bool getCachesDirectory(std::string* out) override;
  bool getHomeDirectory(std::string* out) override;
  bool getCurrentDirectory(std::string* out) override;
  bool getTemporaryDirectory(std::string* out) override;
  bool getDocumentsDirectory(std::string* out) override;
  bool getDesktopDirectory(std::string* out) override;

  bool exists(const std::string& path) override;
  bool isDirectory(const std::string& path) override;
  bool isSymbolicLink(const std::string& path) override;
  bool isHidden(const std::string& path) override;
  int32_t getAccessMode(const std::string& path) override;
  bool getFileSize(const std::string& path, int64_t* size) override;
  bool getFileTimes(const std::string& path, double* creation, double* modification) override;
  bool getVolumeSpace(const std::string& path, double* free, double* total) override;
  int syncDescriptor(int fd) override;
  bool readSymbolicLink(const std::string& path, std::string* target) override;

  bool createDirectory(const std::string& path) override;
  bool deleteFile(const std::string& path) override;
  bool deleteEmptyDirectory(const std::string& path) override;
  bool deleteDirectoryTree(const std::string& path) override;
  bool renameItem(const std::string& newPath, const std::string& path) override;
  bool moveItem(const std::string& from, const std::string& to, bool overwrite) override;
  bool copyItem(const std::string& from, const std::string& to, bool overwrite) override;
  bool createSymbolicLink(const std::string& target, const std::string& link) override;
  bool createTempFile(std::string* out) override;
  bool createTempDirectory(std::string* out) override;
  bool createTempFileIn(const std::string& directory, std::string* out) override;
  bool createTempDirectoryIn(const std::string& directory, std::string* out) override;
  bool makeTempFilePath(std::string* out) override;

  PlatformFile* openFile(const std::string& path, uint32_t flags) override;
  PlatformFile* openForRead(const std::string& path) override;
  PlatformFileWriter* openForWrite(const std::string& path, int mode) override;
  PlatformFile* openAnonymousTempFile() override;

  DirectoryEnumerator* openDirectory(const std::string& path, DirectoryEntry* entry) override;

  bool canonicalStep(std::string* path) override;
  bool setExcludedFromBackup(const std::string& path, bool excluded) override;
  bool isExcludedFromBackup(const std::string& path) override;
  bool linkLegacyContentFolder(const char* pathText) override;

  /// The open every open operation goes through.
  PlatformFile* openWithFlags(const std::string& path, uint32_t flags, bool refuseDirectory);

 private:
  bool createTempItem(const std::string& directory, std::string* out, bool isDirectory);
  bool removeTree(const std::string& path);
  /// Steps 1 to 4 of a move or copy: both paths, the source there, the destination cleared.
  bool prepareTransfer(const std::string& from, const std::string& to, bool overwrite);
  bool copyTree(const std::string& from, const std::string& to);

  FileSystemConfig config_;
};

}  // namespace qz::storage
