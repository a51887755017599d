/*
 * Keeps the process-wide player settings and builds what they govern: the heap, the settings lock,
 * the log files and a new player with its collector. Each settings file goes through
 * readConfigText, scanConfigLines and a key table whose rules write into the settings, with
 * problems noted by logConfig. loadConfigurationFiles publishes the settings and reads the user,
 * admin and OEM files in that order, so a later file can replace or tighten an earlier value;
 * unloadConfigurationFiles withdraws them. createPlayer holds the settings through acquire and
 * release, which initialise on first use and tear down on last.
 */
#include "memory/heap/PlayerGlobals.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "memory/base/CodePages.h"
#include "memory/base/TextEncoding.h"
#include "memory/gc/GC.h"
#include "memory/platform/CategoryLog.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

// The settings other code reaches through published(). Stored by loadConfigurationFiles, and
// cleared by unloadConfigurationFiles or the destructor only while it still names the same
// settings.
std::atomic<PlayerGlobals*> gPublished{nullptr};
void* gPlayerList = nullptr;

// ---- Settings file syntax -------------------------------------------------------
// One key per line; a key is matched as a case-insensitive prefix of the
// line; blanks and '=' separate it from the value.

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A view into the file's text, not a copy: it is not NUL-terminated at its length and is valid
// only while that text lives. The same type carries a whole line and, after matchKey, just the
// value.
struct ConfigLine {
  const char* text;  ///< At the key's first letter.
  size_t length;     ///< Up to CR, LF, NUL or the end of the text.
};

// Calls `handle` for each key line.
template <class Handler>
void scanConfigLines(const char* text, size_t length, Handler&& handle) {
  size_t i = 0;
  // A NUL ends the scan as the end of the text does, so nothing after an embedded NUL is read.
  while (i < length && text[i] != '\0') {
    char c = text[i];
    // Characters other than '#' and letters are stepped over one by one, so a key may be indented.
    // It also means that ";MaxWarnings=5" is still read as a key line; only a '#' ahead of the
    // first letter hides the line.
    if (c == '#' || isAsciiLetter(c)) {
      size_t end = i;
      while (end < length && text[end] != '\0' && !isLineEnd(text[end])) ++end;
      // A comment line is measured like a key line but not handed on. Skipping it whole matters,
      // because its letters would otherwise start a key line of their own.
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
    // The casts to unsigned char are needed because tolower is undefined for negative values,
    // which bytes above 0x7F have where char is signed.
    if (std::tolower(static_cast<unsigned char>(line.text[i])) != std::tolower(static_cast<unsigned char>(key[i]))) {
      return false;
    }
  }
  // Separators may come in any number and mix, so "MaxWarnings = 5" and "MaxWarnings 5" both leave
  // "5". With nothing after the key the value is empty, with length 0.
  size_t i = keyLength;
  while (i < line.length && (line.text[i] == ' ' || line.text[i] == '\t' || line.text[i] == '=')) ++i;
  value = ConfigLine{line.text + i, line.length - i};
  return true;
}

// Matches word prefixes and, unlike the keys, respects case: "1", "10" and "yes" are true, while
// "True", an empty value and anything else are false. The length is checked first because the
// value has no terminator of its own.
bool configBoolValue(const ConfigLine& value) {
  auto startsWith = [&](const char* word) {
    size_t n = std::strlen(word);
    return value.length >= n && std::strncmp(value.text, word, n) == 0;
  };
  return startsWith("1") || startsWith("true") || startsWith("yes");
}

// Reads an optional sign and then digits up to the first other character, so "12abc" is 12, "-3"
// is -3 and text without digits is 0. Reporting such text is left to intValue.
int64_t configIntValue(const ConfigLine& value) {
  size_t i = 0;
  while (i < value.length && (value.text[i] == ' ' || value.text[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.length && (value.text[i] == '+' || value.text[i] == '-')) negative = value.text[i++] == '-';
  int64_t result = 0;
  while (i < value.length && std::isdigit(static_cast<unsigned char>(value.text[i]))) {
    // Once the result has reached 2^40 further digits are consumed but ignored. The largest result
    // stays near 1.1e13, so the 64-bit value cannot overflow however many digits the line has.
    if (result < (int64_t{1} << 40)) result = result * 10 + (value.text[i] - '0');  // saturates far above any limit
    ++i;
  }
  return negative ? -result : result;
}

// Drops the trailing blanks that matchKey leaves on the value; blanks inside the text stay.
std::string configStringValue(const ConfigLine& value) {
  size_t end = value.length;
  while (end > 1 && (value.text[end - 1] == ' ' || value.text[end - 1] == '\t')) --end;
  // The loop above stops at one character, so a value made only of blanks is emptied here.
  if (end == 1 && (value.text[0] == ' ' || value.text[0] == '\t')) end = 0;
  return std::string(value.text, end);
}

// "HeapSoftLimit"/"HeapHardLimit": megabytes to 4 KB pages. The whole value
// counts: cutting it to 12 bits would turn 4096 MB into "keep the current
// limit" and 5000 MB into 904 MB.
void applyOemLimit(const ConfigLine& value, uint64_t& settingsField, bool hard) {
  int64_t megabytes = configIntValue(value);
  PageHeap* heap = PageHeap::instance();
  // Zero, a negative number and unreadable text all come here. Without a heap the settings field
  // keeps what it had.
  if (megabytes <= 0) {
    // 0 keeps the heap's value, which is copied back into the settings.
    if (heap) settingsField = hard ? heap->config().hardLimit : heap->config().softLimit;
    return;
  }
  // One megabyte is 256 pages of 4 KB, so 4096 MB becomes 1048576 pages. The field is set even
  // when there is no heap yet; the heap's own limit changes only when one exists.
  settingsField = static_cast<uint64_t>(megabytes) * 256;
  if (!heap) return;
  if (hard) {
    heap->setHardLimit(settingsField);
  } else {
    heap->setSoftLimit(settingsField);
  }
}

// Appends the file's bytes unchanged, NULs included. False means the file could not be opened; an
// empty file gives true and no text.
bool readWholeFile(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return true;
}

// A settings file as UTF-8 text: a UTF-8 mark is dropped, UTF-16 with either
// mark is converted, anything else is read in the system code page. Editors
// of other systems write settings files in UTF-16.
bool readConfigText(const std::string& path, std::string& text) {
  std::string raw;
  if (!readWholeFile(path, raw)) return false;
  raw.append(2, '\0');  // the converters stop at a zero unit
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
  // With the two added zeros, a size of 5 means at least three bytes came from the file, enough
  // for the longest of the marks. Shorter files are taken as having no mark.
  const int encoding = raw.size() >= 5 ? detectBomEncoding(bytes) : kEncodingSystemNative;
  if (encoding == kEncodingUtf8) {
    // Leaves out the three bytes of the mark and the two zeros added above: a 10-byte file makes
    // raw 12 bytes long, and 7 are kept.
    text.assign(raw.data() + 3, raw.size() - 5);
    return true;
  }
  if ((encoding == kEncodingUtf16BigEndian || encoding == kEncodingUtf16Native) && (raw.size() - 2) % 2 == 1) {
    // In a 7-byte file raw has 9 bytes, and index 6 is the last one read. Zeroing it makes a zero
    // unit of bytes 6 and 7, where the converter stops.
    raw[raw.size() - 3] = '\0';  // an odd last byte ends the text on a whole unit
  }
  // Both UTF-16 marks are two bytes long; text in the system code page starts at the first byte.
  const void* start = encoding == kEncodingSystemNative ? bytes : bytes + 2;
  char* utf8 = convertToUtf8(start, encoding, NativeCodePage::WindowsLatin1);
  // The file was read, so a failed conversion still returns true. The callers here pass an empty
  // string, so it then acts as a file with no keys.
  if (!utf8) return true;
  text.assign(utf8);
  runtimeFree(utf8);
  return true;
}

// Adds a slash only where one is missing: "/a" and "/a/" both give "/a/oem.cfg". An empty folder
// gives the bare name, which is relative to the working directory.
std::string joinPath(const std::string& folder, const char* name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

// ---- PlayerGlobals ------------------------------------------------------------------

PlayerGlobals::PlayerGlobals() {
  for (int i = 0; i < 2; ++i) {
    // Creation can fail when the process runs out of keys, so each result is recorded and the
    // destructor deletes only keys that exist.
    localConnectionKeysCreated[i] = pthread_key_create(&localConnectionKeys[i], nullptr) == 0;
  }
}

PlayerGlobals::~PlayerGlobals() {
  for (int i = 0; i < 2; ++i) {
    if (localConnectionKeysCreated[i]) pthread_key_delete(localConnectionKeys[i]);
  }
  PlayerGlobals* self = this;
  // Withdraws the published pointer only if it still names this object, so that destroying one
  // settings object does not unpublish another.
  gPublished.compare_exchange_strong(self, nullptr);
}

// Takes one counted use, to be paired with release. The first use initialises under useLock_, so a
// second thread that arrives meanwhile waits until the shared state is ready.
void PlayerGlobals::acquire(PlayerGlobals* settings) {
  if (!settings) return;
  ScopedCriticalSection guard(settings->useLock_);
  if (!settings->initialised_) {
    settings->initialised_ = true;
    // Registered with the heap before the shared state is built; release goes the opposite way,
    // tearing the state down before it removes the holder.
    if (PageHeap* heap = PageHeap::instance()) heap->addSettingsHolder();
    settings->initialiseShared();
  }
  ++settings->useCount_;
}

void PlayerGlobals::release(PlayerGlobals* settings) {
  if (!settings) return;
  ScopedCriticalSection guard(settings->useLock_);
  // A release without a matching acquire is ignored, so the count never drops below 0 and the
  // teardown cannot run twice.
  if (settings->useCount_ <= 0) return;
  if (--settings->useCount_ > 0 || !settings->initialised_) return;
  // Cleared so that a later acquire initialises again; the settings can go through several such
  // cycles.
  settings->initialised_ = false;
  settings->tearDownShared();
  if (PageHeap* heap = PageHeap::instance()) heap->removeSettingsHolder();
}

int32_t PlayerGlobals::useCount() const {
  // Reading the count takes the lock too, and locking needs a non-const object.
  auto* self = const_cast<PlayerGlobals*>(this);
  ScopedCriticalSection guard(self->useLock_);
  return useCount_;
}

// The three bytes of localSecurity_ are the value, a mark that it was set, and a lock. Once
// useLocalSecurity has set the lock this returns false and the value stays as it was.
bool PlayerGlobals::setLocalSecurity(uint8_t value) {
  ScopedCriticalSection guard(localSecurityLock_);
  if (localSecurity_[2]) return false;
  localSecurity_[0] = value;
  localSecurity_[1] = 1;
  return true;
}

uint8_t PlayerGlobals::useLocalSecurity() {
  ScopedCriticalSection guard(localSecurityLock_);
  // The first reader fixes the value for good: from here on setLocalSecurity is refused, so no two
  // callers can be given different answers. If nothing was set before, the current value becomes
  // final.
  localSecurity_[1] = localSecurity_[2] = 1;
  return localSecurity_[0];
}

bool PlayerGlobals::isLocalSecurityLocked() const {
  ScopedCriticalSection guard(const_cast<PlayerGlobals*>(this)->localSecurityLock_);
  return localSecurity_[2] != 0;
}

bool PlayerGlobals::isLocalSecurityAuthorMode() const {
  ScopedCriticalSection guard(settingsLock);
  return localSecurityAuthorMode;
}

void PlayerGlobals::setLocalSecurityAuthorMode(bool on) {
  ScopedCriticalSection guard(settingsLock);
  localSecurityAuthorMode = on;
}

// The acquire load pairs with the release store in loadConfigurationFiles, so a thread that sees
// the pointer also sees what was written to the settings before they were published.
PlayerGlobals* PlayerGlobals::published() { return gPublished.load(std::memory_order_acquire); }

// Returns the variable itself by reference, so callers can replace the list head;
// setUpPlayerSettings resets it to null.
void*& PlayerGlobals::playerList() { return gPlayerList; }

// ---- Heap set-up ------------------------------------------------------------------------

void setUpHeapFromSettings(PlayerGlobals* settings) {
  // Only settings marked as heap owner create the heap, and an existing heap is left alone. The
  // check and the creation are one step only under memorySystemSpinLock, which both callers here
  // hold.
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
    // Held only around the heap's creation, so two threads setting up at once cannot both find the
    // heap missing.
    SpinLockGuard guard(memorySystemSpinLock());
    setUpHeapFromSettings(settings);
  }
  // 3. The random pool behind the integrity cookies.
  initRandomPool();
  // 4. The settings lock, made inside the entry pattern.
  if (!settings->settingsLock) {
    bool entered = runEntered([&] {
      // The lock is built in place in runtime memory, so it cannot simply be deleted:
      // tearDownSettingsMemory calls its destructor and frees the storage by hand.
      void* storage = runtimeAlloc(sizeof(PlatformCriticalSection));
      auto* lock = new (storage) PlatformCriticalSection();
      (void)lock->init();
      settings->settingsLock = lock;
    });
    // If the entry failed before a lock was stored, the rest of the set-up is skipped and the
    // fields below keep their earlier contents.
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
    // The settings own their services. Each slot is nulled after deletion, so running the teardown
    // again deletes nothing twice.
    delete service;
    service = nullptr;
  }
  settings->stringPairs.clear();
  // clear keeps the capacity; shrinking asks for the storage back before the heap is destroyed
  // below.
  settings->stringPairs.shrink_to_fit();
  if (PlatformCriticalSection* lock = settings->settingsLock) {
    // The pointer is taken out of the settings first, so they never name a lock that is being
    // destroyed.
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
    // Only the owner destroys the heap, and the leak count is the result of doing so. The report
    // is therefore written afterwards, to a file opened beforehand.
    leaked = PageHeap::destroyGlobal();
    resetMemorySystemGlobals();
    if (leakFile) std::fprintf(leakFile, "Leaked bytes: %zu", leaked);
  }
  if (leakFile) std::fclose(leakFile);
}

// ---- Settings files ------------------------------------------------------------------------

namespace {

// ---- Key tables ---------------------------------------------------------------------------
// Each file's keys in matching order: a line acts on its first match only,
// so a key that begins with another key's name comes first.

using KeyApply = void (*)(PlayerGlobals* settings, const ConfigLine& value);
// One table entry. The lambdas in the tables capture nothing, which is what lets them convert to
// the plain function pointer stored here.
struct KeyRule {
  const char* name;
  KeyApply apply;
};

// Keeps each message in configLog and also writes it to standard error when asked. The flush makes
// the line appear at once even where that stream is buffered.
void logConfig(PlayerGlobals* settings, const std::string& text) {
  settings->configLog.push_back(text);
  if (settings->traceToStandardError) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
}

std::string lineText(const ConfigLine& line) { return std::string(line.text, line.length); }

// A value that none of the forms reads is reported; it still counts as
// false or 0 as the reader answers.
bool boolValue(PlayerGlobals* settings, const ConfigLine& value, const char* key) {
  std::string text = configStringValue(value);
  for (const char* word : {"1", "true", "yes", "0", "false", "no"}) {
    // Any of the six words as a prefix counts as well formed, and configBoolValue then decides:
    // "0", "false" and "no" give false without a report. "True" matches none of them and is
    // reported, since case counts.
    if (text.compare(0, std::strlen(word), word) == 0) return configBoolValue(value);
  }
  logConfig(settings, std::string("Malformed value for ") + key + ": \"" + text + "\"");
  return false;
}

// Walks the same blanks and sign as configIntValue just to see whether a digit follows. "abc" is
// reported and read as 0, while "12abc" passes as 12 without a report.
int64_t intValue(PlayerGlobals* settings, const ConfigLine& value, const char* key) {
  size_t i = 0;
  while (i < value.length && (value.text[i] == ' ' || value.text[i] == '\t')) ++i;
  if (i < value.length && (value.text[i] == '+' || value.text[i] == '-')) ++i;
  if (i >= value.length || !std::isdigit(static_cast<unsigned char>(value.text[i]))) {
    logConfig(settings, std::string("Malformed value for ") + key + ": \"" + configStringValue(value) + "\"");
  }
  return configIntValue(value);
}

// Each of these macros expands to one KeyRule. The key must be a string literal, because it is
// used inside a lambda that captures nothing; field is a member of config.
#define QZ_BOOL(key, field) \
  {key, [](PlayerGlobals* g, const ConfigLine& v) { g->config.field = boolValue(g, v, key); }}
// The 64-bit number is converted to whatever type the field has, so the macro serves fields of
// different integer types.
#define QZ_INT(key, field)                                                                 \
  {key, [](PlayerGlobals* g, const ConfigLine& v) {                                         \
     g->config.field = static_cast<decltype(g->config.field)>(intValue(g, v, key));         \
   }}
#define QZ_STRING(key, field) \
  {key, [](PlayerGlobals* g, const ConfigLine& v) { g->config.field = configStringValue(v); }}
// Inserts at the front, so repeated lines add up and the last one read comes first: A then B gives
// the list B, A.
#define QZ_LIST(key, field)                                                                          \
  {key, [](PlayerGlobals* g, const ConfigLine& v) {                                                   \
     g->config.field.insert(g->config.field.begin(), configStringValue(v));                           \
   }}

// Tri-state switches: true and false store two values, 0 means not configured.
int32_t triState(bool on, int32_t whenTrue, int32_t whenFalse) { return on ? whenTrue : whenFalse; }

// A trace log name is a plain file name: letters, digits, "-", "." and "_".
bool isSafeLogName(const std::string& name) {
  // '/' is not among the permitted characters and ".." is refused, so the name cannot lead
  // joinPath out of the log folder. An empty name is refused too, and the default name then stays
  // in use.
  if (name.empty() || name.find("..") != std::string::npos) return false;
  for (unsigned char c : name) {
    // isalnum depends on the locale and may accept bytes from 0x80 up; the extra test limits
    // letters and digits to ASCII.
    if (!(std::isalnum(c) && c < 0x80) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// Keys of the user file. Order matters from the first entry: if PolicyFileLog stood before
// PolicyFileLogAppend, the line "PolicyFileLogAppend=1" would match it with the value "Append=1"
// and never reach its own rule.
const KeyRule kUserKeys[] = {
    QZ_BOOL("PolicyFileLogAppend", policyFileLogAppend),
    QZ_BOOL("PolicyFileLog", policyFileLog),
    QZ_BOOL("ErrorReportingEnable", errorReportingEnable),
    QZ_BOOL("SecurityDialogReportingEnable", securityDialogReportingEnable),
    QZ_BOOL("TraceOutputFileEnable", traceOutputFileEnable),
    {"TraceOutputFileName",
     [](PlayerGlobals* g, const ConfigLine& v) {
       std::string name = configStringValue(v);
       if (isSafeLogName(name)) {
         g->config.traceOutputFileName = name;
       } else {
         logConfig(g, "Ignored TraceOutputFileName: \"" + name + "\"");
       }
     }},
    QZ_BOOL("TraceOutputBuffered", traceOutputBuffered),
    QZ_INT("MaxWarnings", maxWarnings),
    QZ_INT("AS3Trace", as3Trace),
    {"GCStats",
     [](PlayerGlobals* g, const ConfigLine& v) {
       bool on = boolValue(g, v, "GCStats");
       // This switch lives in the heap and not in the settings, so it has no effect when no heap
       // exists at the time the file is read.
       if (PageHeap* heap = PageHeap::instance()) heap->setCollectorStats(on);
     }},
    QZ_BOOL("AS3Sampling", as3Sampling),
    QZ_BOOL("AS3AutoStartSampling", as3AutoStartSampling),
    QZ_BOOL("AS3AllocationTracking", as3AllocationTracking),
    {"EnableIncrementalValidation",
     [](PlayerGlobals* g, const ConfigLine& v) { g->gcIncrementalValidation = boolValue(g, v, "EnableIncrementalValidation"); }},
    {"DisableIncrementalGC",
     [](PlayerGlobals* g, const ConfigLine& v) { g->incrementalGC = !boolValue(g, v, "DisableIncrementalGC"); }},
    {"DisableDRC", [](PlayerGlobals* g, const ConfigLine& v) { g->gcReferenceCounting = !boolValue(g, v, "DisableDRC"); }},
    {"EnableLeakFile", [](PlayerGlobals* g, const ConfigLine& v) { g->enableLeakFile = boolValue(g, v, "EnableLeakFile"); }},
    QZ_INT("UseBrokerProcess", useBrokerProcess),
    QZ_BOOL("DisableMulticoreRenderer", disableMulticoreRenderer),
    QZ_LIST("PreloadSwf", preloadSwf),
    QZ_BOOL("SuppressDebuggerExceptionDialogs", suppressDebuggerExceptionDialogs),
    QZ_BOOL("FTEShowFontFallbackEnable", fteShowFontFallbackEnable),
    {"FTEShowFontFallbackColor",
     [](PlayerGlobals* g, const ConfigLine& v) {
       std::string text = configStringValue(v);
       // Read as hexadecimal, with or without "0x", and cut to 24 bits: "FF8000" is kept whole,
       // "12345678" becomes 0x345678. Text that is not hexadecimal gives 0.
       g->config.fteShowFontFallbackColor = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)) & 0xFFFFFF;
     }},
};

// Keys of the admin file. Several also stand in the user table, such as DisableDRC, and since this
// file is read later its value replaces the user's.
const KeyRule kAdminKeys[] = {
    {"SettingsHost",
     [](PlayerGlobals* g, const ConfigLine& v) {
       // Only a plain host name is kept; the settings service is not
       // contacted from here.
       std::string host = configStringValue(v);
       bool plain = !host.empty();
       // Each byte must be an ASCII letter or digit, '-' or '.', so a port, a path or a scheme
       // makes the whole value refused. The host stored before then stays.
       for (unsigned char c : host) plain = plain && ((std::isalnum(c) && c < 0x80) || c == '-' || c == '.');
       if (plain) {
         g->config.settingsHost = host;
       } else {
         logConfig(g, "Ignored SettingsHost: \"" + host + "\"");
       }
     }},
    QZ_BOOL("AVHardwareDisable", avHardwareDisable),
    QZ_BOOL("LocalFileReadDisable", localFileReadDisable),
    QZ_LIST("AVHardwareEnabledDomain", avHardwareEnabledDomain),
    QZ_BOOL("RTMFPP2PDisable", rtmfpP2PDisable),
    QZ_STRING("RTMFPTURNProxy", rtmfpTurnProxy),
    QZ_BOOL("RTMFPGroupsDisable", rtmfpGroupsDisable),
    QZ_BOOL("HLSSecurityRestrictionDisable", hlsSecurityRestrictionDisable),
    {"MuteAccelerometer",
     [](PlayerGlobals* g, const ConfigLine& v) { g->config.muteAccelerometer = boolValue(g, v, "MuteAccelerometer") ? 1 : 0; }},
    QZ_BOOL("DisableSockets", disableSockets),
    QZ_LIST("EnableSocketsTo", enableSocketsTo),
    QZ_BOOL("FileUploadDisable", fileUploadDisable),
    QZ_BOOL("FileDownloadDisable", fileDownloadDisable),
    QZ_LIST("FileUploadEnabledDomain", fileUploadEnabledDomain),
    QZ_LIST("FileDownloadEnabledDomain", fileDownloadEnabledDomain),
    {"LocalStorageLimit",
     [](PlayerGlobals* g, const ConfigLine& v) {
       int64_t n = intValue(g, v, "LocalStorageLimit");
       // Values outside 0 to 5 are logged and the previous limit is kept, not clamped: 7 does not
       // become 5.
       if (n >= 0 && n <= 5) {
         g->config.localStorageLimit = static_cast<int32_t>(n);
       } else {
         logConfig(g, "Ignored LocalStorageLimit: " + std::to_string(n));
       }
     }},
    {"LegacyDomainMatching",
     [](PlayerGlobals* g, const ConfigLine& v) {
       int64_t n = intValue(g, v, "LegacyDomainMatching");
       // 1 is stored as 3 and 0 as 2; any other number leaves the field as it was.
       if (n == 1) g->config.legacyDomainMatching = 3;
       else if (n == 0) g->config.legacyDomainMatching = 2;
     }},
    QZ_BOOL("FullScreenDisable", fullScreenDisable),
    QZ_BOOL("FullScreenInteractiveDisable", fullScreenInteractiveDisable),
    QZ_BOOL("OverrideUserInvokedActions", overrideUserInvokedActions),
    // Two switches share this prefix; applyKeys tells them apart.
    {"EnableInsecure", [](PlayerGlobals*, const ConfigLine&) {}},
    {"LocalFileLegacyAction",
     [](PlayerGlobals* g, const ConfigLine& v) {
       g->config.localFileLegacyAction = triState(boolValue(g, v, "LocalFileLegacyAction"), 3, 2);
     }},
    QZ_BOOL("AllowUserLocalTrust", allowUserLocalTrust),
    QZ_BOOL("Convert8kAnd16kAudio", convert8kAnd16kAudio),
    QZ_BOOL("FullFramerateWhenInvisible", fullFramerateWhenInvisible),
    QZ_INT("CacheSizeBindings", cacheSizeBindings),
    QZ_INT("CacheSizeMethods", cacheSizeMethods),
    QZ_INT("CacheSizeMetadata", cacheSizeMetadata),
    {"EnableIncrementalValidation",
     [](PlayerGlobals* g, const ConfigLine& v) { g->gcIncrementalValidation = boolValue(g, v, "EnableIncrementalValidation"); }},
    {"DisableIncrementalGC",
     [](PlayerGlobals* g, const ConfigLine& v) { g->incrementalGC = !boolValue(g, v, "DisableIncrementalGC"); }},
    {"DisableDRC", [](PlayerGlobals* g, const ConfigLine& v) { g->gcReferenceCounting = !boolValue(g, v, "DisableDRC"); }},
    {"ThirdPartyStorage",
     [](PlayerGlobals* g, const ConfigLine& v) {
       g->config.thirdPartyStorage = triState(boolValue(g, v, "ThirdPartyStorage"), 1, 2);
     }},
    {"ScriptStuckTimeout",
     [](PlayerGlobals* g, const ConfigLine& v) {
       int64_t seconds = intValue(g, v, "ScriptStuckTimeout");
       // Clamped before the multiplication: the largest value, 2147483 s, gives 2147483000 ms,
       // which still fits 32 bits. 15 gives 15000, and a negative value gives 0.
       g->config.scriptStuckTimeoutMs = static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, INT32_MAX / 1000) * 1000);
     }},
    QZ_BOOL("DisableDeviceFontEnumeration", disableDeviceFontEnumeration),
    {"AS3JIT",
     [](PlayerGlobals* g, const ConfigLine& v) {
       int64_t n = intValue(g, v, "AS3JIT");
       // The file's numbers are not the stored ones: 0 is stored as 2, 2 as 1, and 1 or any other
       // number as 0.
       g->config.as3JitMode = n == 0 ? 2 : n == 2 ? 1 : 0;
     }},
    {"GCOption",
     [](PlayerGlobals* g, const ConfigLine& v) {
       std::string option = configStringValue(v);
       bool malformed = false;
       // The heap parses the option and sets malformed itself. Without a heap the option is
       // dropped and nothing is logged.
       if (PageHeap* heap = PageHeap::instance()) (void)heap->parseOption(option.c_str(), malformed, nullptr);
       if (malformed) logConfig(g, "Malformed value for GCOption: \"" + option + "\"");
     }},
    {"AS3Verbose",
     [](PlayerGlobals* g, const ConfigLine& v) {
       // A boolean true means every flag; other text is the VM's to parse.
       g->config.as3Verbose = configBoolValue(v) ? 0xFFFFFFFFu : 0u;
       // The text is kept only when the value did not read as true, so the flags and the text
       // never both ask for output.
       g->config.as3VerboseText = configBoolValue(v) ? std::string() : configStringValue(v);
     }},
    {"TimerJitterMicroseconds",
     [](PlayerGlobals* g, const ConfigLine& v) {
       uint32_t n = static_cast<uint32_t>(intValue(g, v, "TimerJitterMicroseconds"));
       // Capped at 1000: 250 stays 250 and 5000 becomes 1000.
       g->config.timerJitterMicroseconds = static_cast<int32_t>(std::min<uint32_t>(n, 1000));
     }},
    {"EventJitterMicroseconds",
     [](PlayerGlobals* g, const ConfigLine& v) {
       uint32_t n = static_cast<uint32_t>(intValue(g, v, "EventJitterMicroseconds"));
       g->config.eventJitterMicroseconds = static_cast<int32_t>(std::min<uint32_t>(n, 1000));
     }},
    QZ_LIST("InsecureJitterDisabledDomain", insecureJitterDisabledDomain),
    {"DisableAVM1Loading",
     [](PlayerGlobals* g, const ConfigLine& v) {
       g->config.disableAVM1Loading = triState(boolValue(g, v, "DisableAVM1Loading"), 1, 2);
     }},
    {"AssetCacheSize",
     [](PlayerGlobals* g, const ConfigLine& v) {
       g->config.assetCacheSizeMb = static_cast<int32_t>(intValue(g, v, "AssetCacheSize"));
       // Tells the OEM table, read later, that there is already a size to compare with; the number
       // alone could not show that.
       g->config.assetCacheSizeSet = true;
     }},
    QZ_BOOL("OverrideGPUValidation", overrideGPUValidation),
    QZ_BOOL("DisableHardwareAcceleration", disableHardwareAcceleration),
    {"EnableFileLogging",
     [](PlayerGlobals* g, const ConfigLine& v) {
       // Bit 8 is masked out, so this key cannot switch on category 8: 511 is stored as 255.
       g->config.categoryLogMask = static_cast<uint32_t>(intValue(g, v, "EnableFileLogging")) & ~(1u << 8);
     }},
    {"LimitFramerate", [](PlayerGlobals* g, const ConfigLine& v) { g->limitFramerate = boolValue(g, v, "LimitFramerate"); }},
    QZ_LIST("PreloadRobotSwf", preloadSwf),
    {"NetworkRequestTimeout",
     [](PlayerGlobals* g, const ConfigLine& v) {
       int64_t seconds = intValue(g, v, "NetworkRequestTimeout");
       // Seconds are held between 1 and 30: 0 gives 1000 ms, 12 gives 12000, and 31 or more gives
       // 30000. The upper test runs on the 64-bit number, before the narrowing cast.
       g->config.networkRequestTimeoutMs = seconds <= 0 ? 1000 : seconds >= 31 ? 30000 : static_cast<int32_t>(seconds) * 1000;
     }},
    QZ_BOOL("DisableHWVideoPlanes", disableHWVideoPlanes),
    {"enableSSLv3",
     [](PlayerGlobals* g, const ConfigLine& v) {
       // The key is kept, but no setting lowers the secure-socket floor
       // below TLS 1.2: older protocols are broken.
       g->config.enableSSLv3 = boolValue(g, v, "enableSSLv3");
       if (g->config.enableSSLv3) logConfig(g, "enableSSLv3 ignored: secure sockets accept TLS 1.2 or later only");
       g->config.tlsFloor = PlayerGlobals::TlsFloor::Tls12;
     }},
};

// Keys of the OEM file, the last one read. The two heap limits take effect on a live heap at once
// through applyOemLimit.
const KeyRule kOemKeys[] = {
    QZ_INT("ScreenDPI", screenDpi),
    {"HeapSoftLimit", [](PlayerGlobals* g, const ConfigLine& v) { applyOemLimit(v, g->oemSoftLimit, /*hard=*/false); }},
    {"HeapHardLimit", [](PlayerGlobals* g, const ConfigLine& v) { applyOemLimit(v, g->oemHardLimit, /*hard=*/true); }},
    {"AssetCacheSize",
     [](PlayerGlobals* g, const ConfigLine& v) {
       int32_t mb = static_cast<int32_t>(intValue(g, v, "AssetCacheSize"));
       // The OEM size can lower an earlier size but not raise it: 20 from the admin file and 50
       // here leave 20. With no earlier size, 50 is taken as it is.
       g->config.assetCacheSizeMb = g->config.assetCacheSizeSet ? std::min(g->config.assetCacheSizeMb, mb) : mb;
       g->config.assetCacheSizeSet = true;
     }},
    {"AdaptRateEnable", [](PlayerGlobals* g, const ConfigLine& v) { g->adaptRateEnable = boolValue(g, v, "AdaptRateEnable"); }},
    {"AdaptRateMinRender",
     [](PlayerGlobals* g, const ConfigLine& v) { g->adaptRateMinRender = static_cast<int32_t>(intValue(g, v, "AdaptRateMinRender")); }},
    {"AdaptRateTrigger",
     [](PlayerGlobals* g, const ConfigLine& v) { g->adaptRateTrigger = static_cast<int32_t>(intValue(g, v, "AdaptRateTrigger")); }},
    {"AdaptRateMax", [](PlayerGlobals* g, const ConfigLine& v) { g->adaptRateMax = static_cast<int32_t>(intValue(g, v, "AdaptRateMax")); }},
    {"GPUMinSizePixels",
     [](PlayerGlobals* g, const ConfigLine& v) {
       g->config.gpuMinSizePixels = std::max<int32_t>(0, static_cast<int32_t>(intValue(g, v, "GPUMinSizePixels")));
     }},
    QZ_STRING("FullScreenExitMessage", fullScreenExitMessage),
};

#undef QZ_BOOL
#undef QZ_INT
#undef QZ_STRING
#undef QZ_LIST

// Runs every key line of a text through one table. The array is taken by reference so that its
// length N is deduced; file serves only to name the source in messages.
template <size_t N>
void applyKeys(PlayerGlobals* settings, const char* file, const KeyRule (&rules)[N], const char* text, size_t length) {
  if (!settings || !text) return;
  scanConfigLines(text, length, [&](const ConfigLine& line) {
    for (const KeyRule& rule : rules) {
      ConfigLine value{};
      if (!matchKey(line, rule.name, value)) continue;
      // The table entry for this prefix does nothing; it is there so that matching stops here,
      // where the longer names are tried on the whole line.
      if (std::strcmp(rule.name, "EnableInsecure") == 0) {
        // The two switches under this prefix; any other is unknown.
        ConfigLine v{};
        if (matchKey(line, "EnableInsecureActiveXMhtmlSupport", v)) {
          settings->config.enableInsecureActiveXMhtmlSupport = boolValue(settings, v, "EnableInsecureActiveXMhtmlSupport");
        } else if (matchKey(line, "EnableInsecureActiveXNavigateToURL", v)) {
          settings->config.enableInsecureActiveXNavigateToURL = boolValue(settings, v, "EnableInsecureActiveXNavigateToURL");
        } else {
          logConfig(settings, std::string("Unknown key in ") + file + ": " + lineText(line));
        }
        return;
      }
      rule.apply(settings, value);
      // Returns from the lambda, so only this line is finished and the scan goes on with the next.
      // This is what makes the first matching rule the only one applied.
      return;
    }
    logConfig(settings, std::string("Unknown key in ") + file + ": " + lineText(line));
  });
}

}  // namespace

void applyUserConfigText(PlayerGlobals* settings, const char* text, size_t length) {
  applyKeys(settings, "qz.cfg", kUserKeys, text, length);
}

void applyAdminConfigText(PlayerGlobals* settings, const char* text, size_t length) {
  applyKeys(settings, "qzs.cfg", kAdminKeys, text, length);
}

void applyOemConfigText(PlayerGlobals* settings, const char* text, size_t length) {
  applyKeys(settings, "oem.cfg", kOemKeys, text, length);
}

void readUserConfigFile(PlayerGlobals* settings, const std::string& folder) {
  std::string text;
  // The user file is read only when the settings are marked as debugger; the admin and OEM files
  // have no such condition. A missing file is passed over without a message.
  if (settings && settings->isDebugger && readConfigText(joinPath(folder, "qz.cfg"), text)) {
    applyUserConfigText(settings, text.data(), text.size());
  }
}

void readAdminConfigFile(PlayerGlobals* settings, const std::string& folder) {
  std::string text;
  if (settings && readConfigText(joinPath(folder, "qzs.cfg"), text)) applyAdminConfigText(settings, text.data(), text.size());
}

void readOemConfigFile(PlayerGlobals* settings, const std::string& folder) {
  std::string text;
  if (settings && readConfigText(joinPath(folder, "oem.cfg"), text)) applyOemConfigText(settings, text.data(), text.size());
}

namespace {

// Serialises the writes of appendToCategoryFile, which may be called from several threads.
std::mutex gCategoryLogLock;

bool containsIgnoringCase(const std::vector<std::string>& list, const char* host) {
  if (!host) return false;
  for (const std::string& entry : list) {
    // Equal lengths are required first, which also keeps the index below within both strings.
    if (entry.size() != std::strlen(host)) continue;
    bool same = true;
    for (size_t i = 0; i < entry.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(entry[i])) == std::tolower(static_cast<unsigned char>(host[i]));
    if (same) return true;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a "file:" URL ("file:///p", "file://localhost/p" or
// "file:/p"), percent escapes decoded; empty for any other URL.
std::string localPathOfFileUrl(const std::string& url) {
  // The scheme is matched in lower case only; "FILE:" counts as another kind of URL and gives an
  // empty path.
  if (url.size() < 5 || url.compare(0, 5, "file:") != 0) return {};
  std::string rest = url.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    rest.erase(0, 2);
    const size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return {};
    // Keeps the slash that ended the host, so "//localhost/p" leaves "/p". With no slash after the
    // host there is no path.
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // A percent sign counts as an escape only with two hexadecimal digits after it, and the bound
    // keeps both reads inside the string. "%20" gives 2 * 16 + 0 = 32, a blank, while "100%" is
    // kept as written.
    if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      path += char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // A decoded NUL would cut the path short of what was compared.
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

bool liesAtOrBelow(const std::string& path, const std::vector<std::string>& entries) {
  for (std::string entry : entries) {
    // An empty entry would become "/" below and match every absolute path, so it is skipped.
    if (entry.empty()) continue;
    if (path == entry) return true;
    // Ending the entry with a slash makes the prefix stop at a folder boundary: "/a/b" covers
    // "/a/b/c" but not "/a/bc".
    if (entry.back() != '/') entry += '/';
    if (path.compare(0, entry.size(), entry) == 0) return true;
  }
  return false;
}

// After the user file: the trace log, into which standard error goes, and
// the policy log, truncated unless it is to be kept.
void openLogFiles(PlayerGlobals* settings) {
  std::string logFolder;
  if (!settings->fileSystem || !settings->fileSystem->logFolder(logFolder)) return;
  const PlayerGlobals::ConfigValues& c = settings->config;
  // Either switch opens the trace log. Both come from the user file, which is why this runs right
  // after that file is read.
  if (c.errorReportingEnable || c.traceOutputFileEnable) {
    const std::string path =
        joinPath(logFolder, c.traceOutputFileName.empty() ? "prylelog.txt" : c.traceOutputFileName.c_str());
    // Pending output is written to the old target before the descriptor behind stderr is replaced.
    std::fflush(stderr);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Redirects at descriptor level, so everything written to standard error follows, not just
      // this code's messages. The path is recorded only when the redirection worked.
      if (::dup2(fd, STDERR_FILENO) >= 0) settings->traceLogPath = path;
      ::close(fd);
    }
  }
  if (c.policyFileLog && !c.policyFileLogAppend) {
    // Opening for writing and closing at once empties the log, or creates it.
    if (FILE* f = std::fopen(joinPath(logFolder, "policyfiles.txt").c_str(), "w")) std::fclose(f);
  }
}

}  // namespace

// Indexed by category number, so the order is fixed and the two "reserved" entries hold the places
// of categories 6 and 7. The length must agree with the range check in appendToCategoryFile.
const char* const kLogCategoryFiles[9] = {
    "playerstats.txt",  "extvideo.txt", "playerlifeevents.txt", "playerinstancemanagement.txt", "gpustats.txt",
    "memorystats.txt", "reserved",     "reserved",             "instaback.txt"};

namespace {

// The sink of the category lines while settings switched categories on:
// each line is appended to its category's file in the published settings'
// log folder.
void appendToCategoryFile(int category, const char* line) {
  PlayerGlobals* settings = PlayerGlobals::published();
  // Lines that arrive while no settings are published, or with a category outside 0 to 8, are
  // dropped.
  if (!settings || !settings->fileSystem || category < 0 || category >= 9 || !line || !*line) return;
  std::string folder;
  if (!settings->fileSystem->logFolder(folder)) return;
  std::lock_guard<std::mutex> guard(gCategoryLogLock);
  // Opened and closed for each line, so every line reaches the file at once and no handle has to
  // be closed when the sink is removed.
  if (FILE* f = std::fopen(joinPath(folder, kLogCategoryFiles[category]).c_str(), "ab")) {
    std::fputs(line, f);
    std::fclose(f);
  }
}

}  // namespace

bool PlayerGlobals::isFileUploadDomainEnabled(const char* host) const {
  return containsIgnoringCase(config.fileUploadEnabledDomain, host);
}

bool PlayerGlobals::isFileDownloadDomainEnabled(const char* host) const {
  return containsIgnoringCase(config.fileDownloadEnabledDomain, host);
}

// Answers 3 for a path at or below a listed entry and 0 otherwise. The admin list counts
// unconditionally, the user list only while allowUserLocalTrust is on.
int32_t PlayerGlobals::isTrustedLocalPath(const std::string& url) const {
  const std::string path = localPathOfFileUrl(url);
  if (path.empty()) return 0;
  if (liesAtOrBelow(path, adminTrustedPaths)) return 3;
  if (config.allowUserLocalTrust && liesAtOrBelow(path, userTrustedPaths)) return 3;
  return 0;
}

void loadConfigurationFiles(PlayerGlobals* settings) {
  if (!settings) return;
  // Published before the files are read, so published() already answers while the settings are
  // still being filled in.
  gPublished.store(settings, std::memory_order_release);
  std::string folder;
  if (settings->fileSystem && settings->fileSystem->configurationFolder(folder)) {
    readUserConfigFile(settings, folder);
    // Placed between the user and admin files: it needs the user's log choices, and messages about
    // the two later files then already go to the redirected standard error.
    openLogFiles(settings);
    readAdminConfigFile(settings, folder);
    readOemConfigFile(settings, folder);
    settings->configFolder = folder;
  }
  // EnableFileLogging switches categories on; the lines go to their files.
  if (settings->config.categoryLogMask) {
    setLogCategoryMask(settings->config.categoryLogMask);
    setCategoryLogSink(&appendToCategoryFile);
    // The frame statistics are the first category's lines.
    if (settings->config.categoryLogMask & 1u) settings->frameStatistics = true;
  }
  // Done even when there is no configuration folder. unloadConfigurationFiles destroys the same
  // locks, so the two calls must be paired.
  for (PlatformCriticalSection& lock : settings->locks) (void)lock.init();
}

void unloadConfigurationFiles(PlayerGlobals* settings) {
  if (!settings) return;
  PlayerGlobals* expected = settings;
  // The sink and the mask are shared by the process, so they are reset only by the settings that
  // are still published; if others took over meanwhile, their logging goes on.
  if (gPublished.compare_exchange_strong(expected, nullptr) && settings->config.categoryLogMask) {
    setCategoryLogSink(nullptr);
    setLogCategoryMask(0);
  }
  for (PlatformCriticalSection& lock : settings->locks) lock.destroyMutex();
}

// ---- Player creation -------------------------------------------------------------------------

Player* PlayerHost::createPlayer(PlayerGlobals* settings, GC* gc, void* hostObject, const PlayerFactory& factory) {
  // Refused before anything is created, so there is nothing to undo.
  if (!settings || !factory.construct) return nullptr;
  // 1. A heap of the settings' own when there is none yet.
  {
    // Needed because setUpHeapFromSettings relies on its caller for the lock. Settings that do not
    // own the heap leave it missing here.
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
      // If this was the only use, the settings are torn down here, also after success. A player
      // that needs them initialised must have taken its own hold by then.
      ~SettingsHold() { PlayerGlobals::release(settings); }
      PlayerGlobals* settings;
    } hold(settings);
    // 4. A collector made from the settings when none was given. It is
    // destroyed again when the creation fails (an exception or the abort).
    struct OwnedCollector {
      GC* gc = nullptr;
      ~OwnedCollector() {
        // Null when the caller supplied a collector or the player has taken this one over; the
        // destructor then does nothing. As owned is declared after hold, a failed creation
        // destroys the collector while the settings are still held.
        if (!gc) return;
        gc->~GC();
        runtimeFree(gc);
      }
    } owned;
    GC* collector = gc;
    if (!collector) {
      GCConfig config = GCConfig::defaults();
      // 0 keeps the default initial size.
      if (settings->gcInitialSize) config.initialPages = settings->gcInitialSize;
      config.refCountReaping = settings->gcReferenceCounting;
      config.fixedSlices = settings->gcFixedSlices;
      if (!settings->incrementalGC) config.mode = GCMode::NonIncremental;
      void* storage = runtimeAlloc(sizeof(GC));
      // Stored in owned in the same step, so that an exception thrown later cannot leave the
      // collector without an owner.
      collector = owned.gc = new (storage) GC(PageHeap::instance(), config);
    }
    // 5. Enter the collector.
    settings->playerCreated = false;
    {
      // The inner block ends this scope before ownership passes on, so a failed construction
      // leaves the collector before OwnedCollector destroys it.
      GCEnterScope enter(collector);
      // 6. The player, in zeroed FixedMalloc memory recorded as under construction.
      FixedMalloc* fixed = FixedMalloc::instance();
      void* storage = fixed->alloc(factory.size, kAllocZero);
      fixed->setConstructionRecord(storage, factory.size);
      try {
        player = factory.construct(storage, settings, collector, hostObject);
      } catch (...) {
        // The record is cleared before the storage is freed, so it never refers to freed memory.
        // Rethrowing then lets the collector and the hold be undone on the way out.
        fixed->clearConstructionRecord();
        fixed->free(storage);
        throw;
      }
    }
    // 7. Leave the collector (above) and drop the hold (on return).
    owned.gc = nullptr;  // the player has it now
  });
  // An entry that did not complete gives null, even if player had already been assigned.
  return entered ? player : nullptr;
}

}  // namespace qz
