#pragma once
// The memory side of the player settings: the settings holder that every
// player points to (the player core extends it), the page heap set-up it
// owns in the stand-alone stage view, the settings files' heap keys, player
// creation inside the entry pattern, and the leak report at teardown.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "memory/heap/Locks.h"

namespace qz {

class GC;
class Player;
class PageHeap;
class MemoryStatusListener;

/// Where the settings files and the log folder are. The file-system service
/// of the player fills this in; tests give temporary folders.
class SettingsFileSystem {
 public:
  virtual ~SettingsFileSystem() = default;
  /// The folder holding "qz.cfg", "qzs.cfg" and "oem.cfg"; false when none.
  virtual bool configurationFolder(std::string& folder) = 0;
  /// The application's "Logs" folder; false when none.
  virtual bool logFolder(std::string& folder) = 0;
};

/// A shared service owned by the settings (released at teardown).
class SettingsService {
 public:
  virtual ~SettingsService() = default;
};

/// Player settings holder. One is published process-wide while loaded.
/// Invariant: while its use count is above 0 it is initialised and counts
/// as one settings holder of the page heap. Fields are set while a single
/// thread sets the settings up; later readers take `settingsLock`.
class PlayerGlobals {
 public:
  PlayerGlobals();
  virtual ~PlayerGlobals();
  PlayerGlobals(const PlayerGlobals&) = delete;
  PlayerGlobals& operator=(const PlayerGlobals&) = delete;

  /// First use initialises (initialiseShared, one settings holder of the
  /// heap); every call raises the use count. Any thread.
  static void acquire(PlayerGlobals* settings);
  /// Lowers the use count; at zero tears the shared services down and
  /// drops the settings holder.
  static void release(PlayerGlobals* settings);

  /// The published settings object, or null.
  static PlayerGlobals* published();
  /// The process-wide pointer to the list of players (owned by the player core).
  static void*& playerList();

  int32_t useCount() const;
  /// The author-mode switch of the local-security dialog (read under the
  /// settings lock).
  bool isLocalSecurityAuthorMode() const;
  void setLocalSecurityAuthorMode(bool on);
  /// The local-security switch: 1 (the default) keeps local content in its
  /// local sandboxes, 0 trusts every local file. The first sandbox choice
  /// of any player uses and locks it, so that one kind holds for the whole
  /// process: a change after that is refused (false). Any thread.
  bool setLocalSecurity(uint8_t value);
  /// The value, now marked set and locked.
  uint8_t useLocalSecurity();
  bool isLocalSecurityLocked() const;
  /// 3 trusts local content of SWF 7 and below (0 by default: ask the
  /// player's settings store, which trusts nothing here).
  int32_t legacyLocalTrust = 0;

  // ---- Fields (the player core adds its own in a subclass) ----------------
  bool heapOwner = false;              ///< Only the stand-alone stage view's own settings.
  bool isDebugger = false;             ///< The user settings file is read only then.
  int32_t capabilitiesQueryValue = 40; ///< What the legacy capabilities query answers for selector 1.
  uint32_t gcInitialSize = 0;          ///< Collector initial size (pages).
  bool gcReferenceCounting = true;     ///< Collector switch: deferred reference counting.
  bool gcIncrementalValidation = false;///< Collector switch.
  bool gcFixedSlices = false;          ///< Collector switch: 1 ms slices.
  bool incrementalGC = true;           ///< Off: collectors run non-incrementally.
  bool playerCreated = false;
  bool enableLeakFile = false;         ///< User key "EnableLeakFile".
  bool localSecurityAuthorMode = false;  ///< Through the two calls above.
  PlatformCriticalSection* settingsLock = nullptr;  ///< Owned; runtimeAlloc'ed.
  double startTime = 0;                ///< Milliseconds since 1970.
  std::vector<std::pair<std::string, std::string>> stringPairs;
  SettingsService* services[2] = {nullptr, nullptr};  ///< Owned.
  MemoryStatusListener* memoryListener = nullptr;     ///< Not owned.
  uint64_t oemSoftLimit = 0;           ///< Pages.
  uint64_t oemHardLimit = 0;           ///< Pages.
  pthread_key_t localConnectionKeys[2]{};
  bool localConnectionKeysCreated[2] = {false, false};
  PlatformCriticalSection locks[2];    ///< Mutexes made by loadConfigurationFiles.
  std::string configFolder;
  SettingsFileSystem* fileSystem = nullptr;  ///< Not owned; null: no files.
  /// The folder the players' asset caches live below (empty: no cache).
  std::string cacheFolder;
  /// The application's id (its shared objects' key domain) and the storage
  /// base of other content's shared objects (empty: none kept on the device).
  std::string applicationId;
  std::string storageBase;
  /// The data root of the file layer's instances (empty: its defaults).
  std::string dataRoot;
  uint32_t defaultWord = 0x10020;
  uint16_t defaultShort = 32;
  // Frame loop (the player core reads them; the configuration sets them).
  bool ownsPlayerCollectors = false;   ///< A player deletes its collector when it closes.
  bool adaptRateEnable = false;        ///< "AdaptRateEnable".
  int32_t adaptRateMinRender = 500;    ///< "AdaptRateMinRender".
  int32_t adaptRateTrigger = 200;      ///< "AdaptRateTrigger".
  int32_t adaptRateMax = 100;          ///< "AdaptRateMax".
  bool frameStatistics = false;        ///< Statistics sampling of every screen update.
  bool limitFramerate = true;          ///< "LimitFramerate".
  /// The test-automation configuration text (UTF-8) scripts read from
  /// Configuration; none unless `hasTestAutomationConfiguration`.
  bool hasTestAutomationConfiguration = false;
  std::string testAutomationConfiguration;

  // Values of the configuration files (see the key tables in PlayerGlobals.cpp).
  /// Secure-socket protocol floors. The floor never goes below TLS 1.2.
  enum class TlsFloor : uint8_t { Ssl3, Tls10, Tls11, Tls12 };
  struct ConfigValues {
    // User file.
    bool policyFileLog = false, policyFileLogAppend = false, errorReportingEnable = false;
    bool securityDialogReportingEnable = false, traceOutputFileEnable = false, traceOutputBuffered = false;
    std::string traceOutputFileName;
    int32_t maxWarnings = 100;
    int32_t as3Trace = 0;
    bool as3Sampling = true, as3AutoStartSampling = false, as3AllocationTracking = false;
    int32_t useBrokerProcess = 0;
    bool disableMulticoreRenderer = false, suppressDebuggerExceptionDialogs = false;
    bool fteShowFontFallbackEnable = false;
    uint32_t fteShowFontFallbackColor = 0xFF0000;
    std::vector<std::string> preloadSwf;  ///< Newest first.
    // Administrator file.
    bool avHardwareDisable = false, localFileReadDisable = false, rtmfpP2PDisable = false;
    bool rtmfpGroupsDisable = false, hlsSecurityRestrictionDisable = false, disableSockets = false;
    bool fileUploadDisable = false, fileDownloadDisable = false, fullScreenDisable = false;
    bool fullScreenInteractiveDisable = false, overrideUserInvokedActions = false;
    bool enableInsecureActiveXMhtmlSupport = false, enableInsecureActiveXNavigateToURL = false;
    bool allowUserLocalTrust = true, convert8kAnd16kAudio = false, fullFramerateWhenInvisible = false;
    bool disableDeviceFontEnumeration = false, overrideGPUValidation = false;
    bool disableHardwareAcceleration = false, disableHWVideoPlanes = false;
    bool enableSSLv3 = false;             ///< The key's value, kept; it does not lower the floor.
    TlsFloor tlsFloor = TlsFloor::Tls12;  ///< What secure sockets accept at least.
    uint8_t muteAccelerometer = 255;      ///< 255: not configured.
    std::string rtmfpTurnProxy, settingsHost;
    std::vector<std::string> avHardwareEnabledDomain, enableSocketsTo, fileUploadEnabledDomain;
    std::vector<std::string> fileDownloadEnabledDomain, insecureJitterDisabledDomain;
    int32_t localStorageLimit = 0;
    int32_t legacyDomainMatching = 0, localFileLegacyAction = 0, thirdPartyStorage = 0, disableAVM1Loading = 0;
    uint16_t cacheSizeBindings = 32, cacheSizeMetadata = 1, cacheSizeMethods = 32;
    int32_t scriptStuckTimeoutMs = 0;
    int32_t as3JitMode = 2;
    uint32_t as3Verbose = 0;
    std::string as3VerboseText;  ///< Verbose items for the VM's parser.
    int32_t timerJitterMicroseconds = 0, eventJitterMicroseconds = 0;
    int32_t assetCacheSizeMb = 0;
    bool assetCacheSizeSet = false;
    uint32_t categoryLogMask = 0;
    int32_t networkRequestTimeoutMs = 0;
    // OEM file.
    int32_t screenDpi = 72;
    int32_t gpuMinSizePixels = 0;
    std::string fullScreenExitMessage;
  } config;
  /// Who asks a switch of the administrator file that content's trust
  /// lifts: nobody in particular (the switch itself), content of the
  /// application sandbox or of a trusted domain (never held back), or
  /// other content (the switch).
  enum class SwitchAsker : uint8_t { NoContent, Trusted, Content };
  bool isFullScreenDisabled(SwitchAsker asker) const {
    return asker != SwitchAsker::Trusted && config.fullScreenDisable;
  }
  bool isFullScreenInteractiveDisabled(SwitchAsker asker) const {
    return asker != SwitchAsker::Trusted && config.fullScreenInteractiveDisable;
  }
  bool isAvHardwareDisabled(SwitchAsker asker) const {
    return asker != SwitchAsker::Trusted && config.avHardwareDisable;
  }
  bool isLocalFileReadDisabled(SwitchAsker asker) const {
    return asker != SwitchAsker::Trusted && config.localFileReadDisable;
  }
  bool isFileUploadDisabled(SwitchAsker asker) const {
    return asker != SwitchAsker::Trusted && config.fileUploadDisable;
  }
  bool isFileDownloadDisabled(SwitchAsker asker) const {
    return asker != SwitchAsker::Trusted && config.fileDownloadDisable;
  }
  bool isDeviceFontEnumerationDisabled(SwitchAsker asker) const {
    return asker != SwitchAsker::Trusted && config.disableDeviceFontEnumeration;
  }
  /// Whether `host` is listed (ASCII case ignored); false for null.
  bool isFileUploadDomainEnabled(const char* host) const;
  bool isFileDownloadDomainEnabled(const char* host) const;
  /// 3 (trusted) when the local path of the "file:" URL is, or lies below,
  /// an entry of the administrator's trusted paths or, while
  /// AllowUserLocalTrust is on, of the user's; else 0.
  int32_t isTrustedLocalPath(const std::string& url) const;
  /// Trusted local paths; nothing in this system fills them.
  std::vector<std::string> adminTrustedPaths, userTrustedPaths;
  /// The configured jitters in microseconds (0 when none is configured).
  int32_t eventJitter() const { return config.eventJitterMicroseconds; }
  int32_t timerJitter() const { return config.timerJitterMicroseconds; }
  /// The trace log standard error was redirected into (empty: none).
  std::string traceLogPath;

  /// One line per unknown key or malformed value, and per refused setting.
  std::vector<std::string> configLog;
  /// Copies of the log lines also go to standard error.
  bool traceToStandardError = true;

 protected:
  /// Hooks for the player core: shared services made on first use and
  /// released when the last use goes.
  virtual void initialiseShared() {}
  virtual void tearDownShared() {}

 private:
  TMutex useLock_;          ///< Guards the two fields below.
  int32_t useCount_ = 0;
  bool initialised_ = false;
  TMutex localSecurityLock_;  ///< Guards the switch: {value, set, locked}.
  uint8_t localSecurity_[3] = {1, 0, 0};
};

/// Describes how to build a Player in memory the heap provides.
struct PlayerFactory {
  size_t size = 6120;  ///< Bytes of the Player object.
  /// Constructs the player in `storage`; may throw (the storage is then freed).
  Player* (*construct)(void* storage, PlayerGlobals* settings, GC* gc, void* hostObject) = nullptr;
};

/// The process-wide holder of the settings (the player core extends it).
class PlayerHost {
 public:
  /// Creates a player inside the entry pattern, on the thread that will own
  /// it. Null when the heap is unavailable or an out-of-memory abort unwound
  /// the creation. Without `gc`, a collector is made from the settings.
  static Player* createPlayer(PlayerGlobals* settings, GC* gc, void* hostObject, const PlayerFactory& factory);
};

/// Creates the page heap when the settings own it (initial size 512 pages,
/// exit code 128 on out-of-memory). Caller holds memorySystemSpinLock(); does
/// nothing when a heap exists.
void setUpHeapFromSettings(PlayerGlobals* settings);
/// Memory set-up when a settings object is set up.
void setUpPlayerSettings(PlayerGlobals* settings);
/// Memory teardown when the holder of the settings goes; writes "leaks.txt".
void tearDownSettingsMemory(PlayerGlobals* settings);
/// Publishes the settings, reads the settings files and makes the two locks.
void loadConfigurationFiles(PlayerGlobals* settings);
/// Its counterpart: unpublishes and destroys the two locks.
void unloadConfigurationFiles(PlayerGlobals* settings);

/// Settings files (one key per line, "#" comments). Unknown keys and
/// malformed values are logged (configLog) and otherwise ignored.
void readUserConfigFile(PlayerGlobals* settings, const std::string& folder);
void readAdminConfigFile(PlayerGlobals* settings, const std::string& folder);
void readOemConfigFile(PlayerGlobals* settings, const std::string& folder);

/// Per-category log files, by category number ("reserved" for 6 and 7).
extern const char* const kLogCategoryFiles[9];
/// While the settings' EnableFileLogging mask is set (loadConfigurationFiles
/// to unloadConfigurationFiles), category lines (memory/platform/CategoryLog.h)
/// are appended to these files in the log folder.

/// The same over text already in memory (the file readers use these).
void applyUserConfigText(PlayerGlobals* settings, const char* text, size_t length);
void applyAdminConfigText(PlayerGlobals* settings, const char* text, size_t length);
void applyOemConfigText(PlayerGlobals* settings, const char* text, size_t length);

}  // namespace qz
