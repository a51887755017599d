#include "memory/heap/PlayerGlobals.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

std::atomic<PlayerGlobals*> gPublished{nullptr};
void* gPlayerList = nullptr;

// ---- Settings file syntax -------------------------------------------------------
// One key per line; a key is matched as a case-insensitive prefix of the
// line; blanks and '=' separate it from the value.

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct ConfigLine {
  const char* text;  ///< At the key's first letter.
  size_t length;     ///< Up to CR, LF, NUL or the end of the text.
};

// Calls `handle` for each key line.
template <class Handler>
void scanConfigLines(const char* text, size_t length, Handler&& handle) {
  size_t i = 0;
  while (i < length && text[i] != '\0') {
    char c = text[i];
    if (c == '#' || isAsciiLetter(c)) {
      size_t end = i;
      while (end < length && text[end] != '\0' && !isLineEnd(text[end])) ++end;
      if (c != '#') handle(ConfigLine{text + i, end - i});
      i = end;
      continue;
    }
    ++i;
  }
}

// The value after `key` when the line starts with it (ASCII case ignored).
bool matchKey(const ConfigLine& line, const char* key, ConfigLine& value) {
  size_t keyLength = std::strlen(key);
  if (line.length < keyLength) return false;
  for (size_t i = 0; i < keyLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(line.text[i])) != std::tolower(static_cast<unsigned char>(key[i]))) {
      return false;
    }
  }
  size_t i = keyLength;
  while (i < line.length && (line.text[i] == ' ' || line.text[i] == '\t' || line.text[i] == '=')) ++i;
  value = ConfigLine{line.text + i, line.length - i};
  return true;
}

bool configBoolValue(const ConfigLine& value) {
  auto startsWith = [&](const char* word) {
    size_t n = std::strlen(word);
    return value.length >= n && std::strncmp(value.text, word, n) == 0;
  };
  return startsWith("1") || startsWith("true") || startsWith("yes");
}

int64_t configIntValue(const ConfigLine& value) {
  size_t i = 0;
  while (i < value.length && (value.text[i] == ' ' || value.text[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.length && (value.text[i] == '+' || value.text[i] == '-')) negative = value.text[i++] == '-';
  int64_t result = 0;
  while (i < value.length && std::isdigit(static_cast<unsigned char>(value.text[i]))) {
    if (result < (int64_t{1} << 40)) result = result * 10 + (value.text[i] - '0');  // saturates far above any limit
    ++i;
  }
  return negative ? -result : result;
}

std::string configStringValue(const ConfigLine& value) {
  size_t end = value.length;
  while (end > 1 && (value.text[end - 1] == ' ' || value.text[end - 1] == '\t')) --end;
  if (end == 1 && (value.text[0] == ' ' || value.text[0] == '\t')) end = 0;
  return std::string(value.text, end);
}

// "HeapSoftLimit"/"HeapHardLimit": megabytes to 4 KB pages. The whole value
// counts: cutting it to 12 bits would turn 4096 MB into "keep the current
// limit" and 5000 MB into 904 MB.
void applyOemLimit(const ConfigLine& value, uint64_t& settingsField, bool hard) {
  int64_t megabytes = configIntValue(value);
  PageHeap* heap = PageHeap::instance();
  if (megabytes <= 0) {
    // 0 keeps the heap's value, which is copied back into the settings.
    if (heap) settingsField = hard ? heap->config().hardLimit : heap->config().softLimit;
    return;
  }
  settingsField = static_cast<uint64_t>(megabytes) * 256;
  if (!heap) return;
  if (hard) {
    heap->setHardLimit(settingsField);
  } else {
    heap->setSoftLimit(settingsField);
  }
}

bool readWholeFile(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return true;
}

std::string joinPath(const std::string& folder, const char* name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

// ---- PlayerGlobals ------------------------------------------------------------------

PlayerGlobals::PlayerGlobals() {
  for (int i = 0; i < 2; ++i) {
    localConnectionKeysCreated[i] = pthread_key_create(&localConnectionKeys[i], nullptr) == 0;
  }
}

PlayerGlobals::~PlayerGlobals() {
  for (int i = 0; i < 2; ++i) {
    if (localConnectionKeysCreated[i]) pthread_key_delete(localConnectionKeys[i]);
  }
  PlayerGlobals* self = this;
  gPublished.compare_exchange_strong(self, nullptr);
}

void PlayerGlobals::acquire(PlayerGlobals* settings) {
  if (!settings) return;
  ScopedCriticalSection guard(settings->useLock_);
  if (!settings->initialised_) {
    settings->initialised_ = true;
    if (PageHeap* heap = PageHeap::instance()) heap->addSettingsHolder();
    settings->initialiseShared();
  }
  ++settings->useCount_;
}

void PlayerGlobals::release(PlayerGlobals* settings) {
  if (!settings) return;
  ScopedCriticalSection guard(settings->useLock_);
  if (settings->useCount_ <= 0) return;
  if (--settings->useCount_ > 0 || !settings->initialised_) return;
  settings->initialised_ = false;
  settings->tearDownShared();
  if (PageHeap* heap = PageHeap::instance()) heap->removeSettingsHolder();
}

int32_t PlayerGlobals::useCount() const {
  auto* self = const_cast<PlayerGlobals*>(this);
  ScopedCriticalSection guard(self->useLock_);
  return useCount_;
}

PlayerGlobals* PlayerGlobals::published() { return gPublished.load(std::memory_order_acquire); }

void*& PlayerGlobals::playerList() { return gPlayerList; }

// ---- Heap set-up ------------------------------------------------------------------------

void setUpHeapFromSettings(PlayerGlobals* settings) {
  if (!settings || !settings->heapOwner || PageHeap::instance()) return;
  settings->gcInitialSize = 512;
  PageHeapConfig config;
  config.initialSize = 512;
  config.oomExitCode = 128;
  PageHeap::create(config);
}

void setUpPlayerSettings(PlayerGlobals* settings) {
  if (!settings) return;
  // 1. Globals and the start time.
  initMemorySystemGlobals();
  settings->startTime = currentTimeMillisDouble();
  // 2. The heap, when these settings own it.
  {
    SpinLockGuard guard(memorySystemSpinLock());
    setUpHeapFromSettings(settings);
  }
  // 3. The random pool behind the integrity cookies.
  initRandomPool();
  // 4. The settings lock, made inside the entry pattern.
  if (!settings->settingsLock) {
    bool entered = runEntered([&] {
      void* storage = runtimeAlloc(sizeof(PlatformCriticalSection));
      auto* lock = new (storage) PlatformCriticalSection();
      (void)lock->init();
      settings->settingsLock = lock;
    });
    if (!entered && !settings->settingsLock) return;
  }
  // 5. Fresh per-process state.
  PlayerGlobals::playerList() = nullptr;
  settings->memoryListener = nullptr;
  settings->playerCreated = false;
  settings->stringPairs.clear();
  settings->oemSoftLimit = 0;
  settings->oemHardLimit = 0;
}

void tearDownSettingsMemory(PlayerGlobals* settings) {
  if (!settings) return;
  // 1. Owned services, the string pairs and the settings lock.
  for (SettingsService*& service : settings->services) {
    delete service;
    service = nullptr;
  }
  settings->stringPairs.clear();
  settings->stringPairs.shrink_to_fit();
  if (PlatformCriticalSection* lock = settings->settingsLock) {
    settings->settingsLock = nullptr;
    lock->destroyMutex();
    lock->~PlatformCriticalSection();
    runtimeFree(lock);
  }
  // 2. The heap and the leak report.
  if (!PageHeap::instance()) return;
  FILE* leakFile = nullptr;
  std::string logFolder;
  if (settings->enableLeakFile && settings->fileSystem && settings->fileSystem->logFolder(logFolder)) {
    leakFile = std::fopen(joinPath(logFolder, "leaks.txt").c_str(), "w");  // unopenable: skipped
  }
  size_t leaked = 0;
  if (settings->heapOwner) {
    leaked = PageHeap::destroyGlobal();
    resetMemorySystemGlobals();
    if (leakFile) std::fprintf(leakFile, "Leaked bytes: %zu", leaked);
  }
  if (leakFile) std::fclose(leakFile);
}

// ---- Settings files ------------------------------------------------------------------------

void applyUserConfigText(PlayerGlobals* settings, const char* text, size_t length) {
  scanConfigLines(text, length, [&](const ConfigLine& line) {
    ConfigLine value{};
    if (matchKey(line, "GCStats", value)) {
      if (PageHeap* heap = PageHeap::instance()) heap->setCollectorStats(configBoolValue(value));
    } else if (matchKey(line, "EnableLeakFile", value)) {
      settings->enableLeakFile = configBoolValue(value);
    }
  });
}

void applyAdminConfigText(PlayerGlobals* settings, const char* text, size_t length) {
  (void)settings;
  scanConfigLines(text, length, [&](const ConfigLine& line) {
    ConfigLine value{};
    if (matchKey(line, "GCOption", value)) {
      std::string option = configStringValue(value);
      bool malformed = false;
      if (PageHeap* heap = PageHeap::instance()) (void)heap->parseOption(option.c_str(), malformed, nullptr);
    }
  });
}

void applyOemConfigText(PlayerGlobals* settings, const char* text, size_t length) {
  scanConfigLines(text, length, [&](const ConfigLine& line) {
    ConfigLine value{};
    if (matchKey(line, "HeapSoftLimit", value)) {
      applyOemLimit(value, settings->oemSoftLimit, /*hard=*/false);
    } else if (matchKey(line, "HeapHardLimit", value)) {
      applyOemLimit(value, settings->oemHardLimit, /*hard=*/true);
    }
  });
}

void readUserConfigFile(PlayerGlobals* settings, const std::string& folder) {
  std::string text;
  if (settings && settings->isDebugger && readWholeFile(joinPath(folder, "qz.cfg"), text)) {
    applyUserConfigText(settings, text.data(), text.size());
  }
}

void readAdminConfigFile(PlayerGlobals* settings, const std::string& folder) {
  std::string text;
  if (settings && readWholeFile(joinPath(folder, "qzs.cfg"), text)) applyAdminConfigText(settings, text.data(), text.size());
}

void readOemConfigFile(PlayerGlobals* settings, const std::string& folder) {
  std::string text;
  if (settings && readWholeFile(joinPath(folder, "oem.cfg"), text)) applyOemConfigText(settings, text.data(), text.size());
}

void loadConfigurationFiles(PlayerGlobals* settings) {
  if (!settings) return;
  gPublished.store(settings, std::memory_order_release);
  std::string folder;
  if (settings->fileSystem && settings->fileSystem->configurationFolder(folder)) {
    readUserConfigFile(settings, folder);
    readAdminConfigFile(settings, folder);
    readOemConfigFile(settings, folder);
    settings->configFolder = folder;
  }
  for (PlatformCriticalSection& lock : settings->locks) (void)lock.init();
}

void unloadConfigurationFiles(PlayerGlobals* settings) {
  if (!settings) return;
  PlayerGlobals* expected = settings;
  gPublished.compare_exchange_strong(expected, nullptr);
  for (PlatformCriticalSection& lock : settings->locks) lock.destroyMutex();
}

// ---- Player creation -------------------------------------------------------------------------

Player* PlayerHost::createPlayer(PlayerGlobals* settings, GC* gc, void* hostObject, const PlayerFactory& factory) {
  if (!settings || !factory.construct) return nullptr;
  // 1. A heap of the settings' own when there is none yet.
  {
    SpinLockGuard guard(memorySystemSpinLock());
    if (!PageHeap::instance()) setUpHeapFromSettings(settings);
  }
  // 2. The entry pattern; 3. the hold on the settings (inside the scope).
  Player* player = nullptr;
  bool entered = runEntered([&] {
    // The hold is dropped on every way out, so that a failed creation does
    // not keep an aborted heap alive for ever.
    struct SettingsHold {
      explicit SettingsHold(PlayerGlobals* s) : settings(s) { PlayerGlobals::acquire(settings); }
      ~SettingsHold() { PlayerGlobals::release(settings); }
      PlayerGlobals* settings;
    } hold(settings);
    // 4. A collector made from the settings when none was given. It is
    // destroyed again when the creation fails (an exception or the abort).
    struct OwnedCollector {
      GC* gc = nullptr;
      ~OwnedCollector() {
        if (!gc) return;
        gc->~GC();
        runtimeFree(gc);
      }
    } owned;
    GC* collector = gc;
    if (!collector) {
      GCConfig config = GCConfig::defaults();
      if (settings->gcInitialSize) config.initialPages = settings->gcInitialSize;
      config.refCountReaping = settings->gcReferenceCounting;
      config.fixedSlices = settings->gcFixedSlices;
      if (!settings->incrementalGC) config.mode = GCMode::NonIncremental;
      void* storage = runtimeAlloc(sizeof(GC));
      collector = owned.gc = new (storage) GC(PageHeap::instance(), config);
    }
    // 5. Enter the collector.
    settings->playerCreated = false;
    {
      GCEnterScope enter(collector);
      // 6. The player, in zeroed FixedMalloc memory recorded as under construction.
      FixedMalloc* fixed = FixedMalloc::instance();
      void* storage = fixed->alloc(factory.size, kAllocZero);
      fixed->setConstructionRecord(storage, factory.size);
      try {
        player = factory.construct(storage, settings, collector, hostObject);
      } catch (...) {
        fixed->clearConstructionRecord();
        fixed->free(storage);
        throw;
      }
    }
    // 7. Leave the collector (above) and drop the hold (on return).
    owned.gc = nullptr;  // the player has it now
  });
  return entered ? player : nullptr;
}

}  // namespace qz
