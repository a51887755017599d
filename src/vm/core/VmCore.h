#pragma once
// The root object of one virtual machine instance: one per player and one per
// worker isolate. A collector root, so every reference held in its fields
// stays alive without a barrier. Abstract: the embedding supplies the
// toplevel factory, the API version and interrupt and stack-overflow handling.
//
// NOTE: several areas of the VM extend this class. Each keeps its members in
// its own marked section below, and its out-of-line members in its own
// VmCore<Area>.cpp, so that the areas can change independently.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "memory/gc/GC.h"
#include "vm/core/BehaviorFlags.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/containers/VmLists.h"
#include "vm/core/MetadataCache.h"
#include "vm/core/BuiltinTraits.h"

namespace qz {

class Sampler;
class TelemetrySession;
class VmDebugger;
class ExecPolicyRule;
class ThrownValue;
class OutputStream;
class CodeContext;
struct AotAbcInfo;
struct NativeMethodInfo;
struct NativeClassInfo;
struct PoolHolder;
struct RegExpCacheEntry;
struct RegExpCache;
class RegExpObject;
struct ExceptionHandler;
struct VerboseRuleList;
struct LineRecordList;

/// Verbose flags.
inline constexpr uint32_t kVerboseBuiltins = 0x80000000u;
inline constexpr uint32_t kVerboseParse = 0x40000000u;
inline constexpr uint32_t kVerboseVerify = 0x20000000u;
inline constexpr uint32_t kVerboseInterp = 0x10000000u;
inline constexpr uint32_t kVerboseTraits = 0x04000000u;
inline constexpr uint32_t kVerboseExecPolicy = 0x02000000u;

/// Parses a comma-separated verbose setting ("parse,interp") into flags.
/// Items match by prefix; "memstats", "sweep" and "occupancy" switch the
/// page heap's statistics, sweep report and verbose output instead. The
/// last item that matches nothing goes to `unmatched` (pointer into `text`,
/// with its length), when given.
uint32_t parseVerboseFlags(const char* text, const char** unmatched = nullptr, size_t* unmatchedLength = nullptr);

class VmCore : public CollectorRoot, public GCClient {
 public:
  // ---- lifecycle and configuration ----------------------------------------
  /// Cores are long-lived engine objects: allocated zeroed from FixedMalloc,
  /// so the plain root covers the whole core and every field stays alive.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  /// Builds the core on `gc` (which the calling thread has entered) for API
  /// series 0 or 1, and makes it the GC's client.
  VmCore(GC* gc, int32_t apiSeries);
  /// Run by the subclass's destructor, before the GC goes.
  ~VmCore() override;
  VmCore(const VmCore&) = delete;
  VmCore& operator=(const VmCore&) = delete;

  GC* gc() const { return gc_; }
  /// The core of the calling thread's current GC, or null.
  static VmCore* currentCore();

  /// Stack-limit hook, run when the outermost try frame of the core begins.
  void setStackLimitFromCurrentThread() override {}
  uintptr_t stackBase() const override { return 0; }
  void setStackBase(uintptr_t /*base*/) override {}
  /// Last step of every catch (kind of the catching frame).
  virtual void catchHook(int32_t /*kind*/) {}
  /// Default: none (the execution subsystem supplies one).
  virtual ExecutionManager* createExecutionManager() { return nullptr; }
  virtual VmDebugger* createDebugger(uint32_t /*option*/) { return nullptr; }
  virtual void* createDebuggerCompanion() { return nullptr; }
  virtual Sampler* createSampler() { return nullptr; }
  /// Before every sweep of the core's GC: drops dead pool holders, empties
  /// the regular-expression cache, tells the sampler.
  virtual void presweep();
  /// After every sweep.
  virtual void postsweep();
  /// "builtin" for the builtin domain, null for every other.
  virtual const char* domainName(const DomainManager* domain) const;
  /// The embedding's toplevel for a loaded block.
  virtual Toplevel* makeToplevel(LoadedAbc* abcEnv) = 0;
  /// A behaviour-flags record for a content version (collected).
  virtual BehaviorFlags* createBehaviorFlags(int32_t version);
  /// The embedding's current API version.
  virtual int32_t embeddingApiVersion() = 0;
  /// Delivers an interrupt reason; never returns (throws a script error).
  [[noreturn]] virtual void interrupt(MethodEnv* env, int32_t reason) = 0;
  /// Stack overflow; never returns (throws a script error).
  [[noreturn]] virtual void stackOverflow(MethodEnv* env) = 0;
  /// Id of the worker isolate that runs this core (0 when none).
  virtual int32_t isolateId() const { return isolateId_; }
  void setIsolateId(int32_t id) { isolateId_ = id; }

  /// Steps of the builtin set-up the core owns: execution manager, debugger
  /// and its companion, default behaviour flags (version 37).
  void initBuiltinPool(uint32_t option);

  /// Registers a pool: a holder that the next sweep drops once the pool
  /// dies. Returns the pool's weak reference.
  GCWeakRef* registerPool(AbcPool* pool);
  /// Number of registered pools still held (for tests and diagnostics).
  size_t poolHolderCount() const;

  void setProfilerHost(void* host);
  void setSampling(bool on) { sampling_.store(on ? 1u : 0u, std::memory_order_relaxed); }
  bool isSampling() const { return sampling_.load(std::memory_order_relaxed) != 0; }
  Sampler* sampler() const { return sampler_; }
  void setSampler(Sampler* sampler) { sampler_ = sampler; }
  /// Makes the core the sampler's owner: it is destroyed with the core.
  void adoptSampler(Sampler* sampler) {
    sampler_ = sampler;
    ownsSampler_ = sampler != nullptr;
  }
  VmDebugger* debugger() const { return debugger_; }
  void setDebugger(VmDebugger* debugger);
  /// Whether the debugger wants method entries and exits told (its wish as
  /// of its setting or its last `debuggerCallEventsChanged`), kept beside
  /// the call-stack node the calls enter: one test per framed call.
  bool debuggerWantsCalls() const { return debuggerCallEvents_; }
  void debuggerCallEventsChanged();
  TelemetrySession* telemetrySession() const { return telemetry_; }
  void setTelemetrySession(TelemetrySession* session) { telemetry_ = session; }
  ExecutionManager* executionManager() const { return execManager_; }
  /// The service tables of this core's environments and class objects (null: none). Each core has its own, filled
  /// by the Toplevel, blocks and classes made for it, so what one world installed never serves another's objects.
  /// The owning layers' setters (setMethodEnvServices, setClassRuntimeServices) write these.
  const MethodEnvServices* methodEnvServices() const { return envServices_; }
  const ClassRuntimeServices* classRuntimeServices() const { return classServices_; }
  /// Whether the class services in use have an invokeEnv: the common calls test this one word.
  bool classInvokerInstalled() const { return classInvokerInstalled_; }
  /// Whether any core's class services in use have environment entries of their own (invokeEnv, scopeOfEnv,
  /// methodOfEnv: a test world's stand-ins). While none has, calls through function objects take the defaults
  /// without asking their core. A count of the cores that have, so it ends with them.
  static bool anyClassEnvEntries() { return classEnvEntryCores_.load(std::memory_order_relaxed) != 0; }
  void setMethodEnvServiceTable(const MethodEnvServices* s) { envServices_ = s; }
  void setClassServiceTable(const ClassRuntimeServices* s, bool invoker, bool envEntries) {
    classServices_ = s;
    classInvokerInstalled_ = invoker;
    if (envEntries != classEnvEntries_) {
      classEnvEntryCores_.fetch_add(envEntries ? 1 : -1, std::memory_order_relaxed);
      classEnvEntries_ = envEntries;
    }
  }
  /// The core's own copies of the tables (FixedMalloc, zeroed; null until a layer makes them): the layers above
  /// write their entries there. Freed with the core.
  void* ownMethodEnvServices() const { return ownEnvServices_; }
  void* ownClassRuntimeServices() const { return ownClassServices_; }
  void setOwnServiceTables(void* env, void* classes) {
    ownEnvServices_ = env;
    ownClassServices_ = classes;
  }

  int32_t apiSeries() const { return apiSeries_; }
  uint32_t apiSeriesBit() const { return apiSeriesBit_; }
  BehaviorFlags* defaultBehaviorFlags() const { return defaultFlags_; }
  DomainManager* builtinDomain() const { return builtinDomain_; }
  void setBuiltinDomain(DomainManager* domain) { builtinDomain_ = domain; }

  // Console, verbose flags and caches.
  /// Where verbose and diagnostic lines go (null: the platform log output).
  void setConsoleOutput(OutputStream* sink) { console_ = sink; }
  /// Reserves `count` method numbers after every method this core parsed
  /// before; gives the first.
  int32_t takeMethodNumbers(uint32_t count) {
    int32_t base = methodTotal_;
    methodTotal_ += static_cast<int32_t>(count);
    return base;
  }
  /// Writes text to the console.
  void console(const char* text);
  uint32_t verboseFlags() const { return verboseFlags_; }
  void setVerboseFlags(uint32_t flags) { verboseFlags_ = flags; }
  /// Restricts verbose output to the methods the rules name (copied; null clears).
  void setVerboseOnlyRules(const char* text);
  /// Whether output for `mask` is wanted, for `subject` (method or traits) when given.
  bool isVerbose(uint32_t mask, const void* subject = nullptr);
  /// Gives the three caches new capacities (0: unbounded); empties them.
  void setCacheSize(uint16_t bindings, uint16_t metadata, uint16_t methods);
  void flushCaches();
  MetadataCache& bindingsCache() { return bindingsCache_; }
  MetadataCache& metadataCache() { return metadataCache_; }
  MetadataCache& methodSignatureCache() { return methodsCache_; }
  /// A weak list the core keeps for the embedding (created with capacity 1).
  WeakPointerList& weakPointers() { return weakPointers_; }
  /// The regular-expression compile cache (four entries).
  RegExpCache& regExpCache() { return *regExpCache_; }
  /// Finds the entry for (pattern, flags), compared by pointer. A hit sets
  /// `*hit`; a miss evicts the least recently used entry and returns it
  /// empty for the caller to fill (unless the cache has disabled itself).
  RegExpCacheEntry* lookupRegExpCache(bool* hit, String* pattern, String* flags);
  /// The same question without changing anything (false when disabled).
  bool isRegExpCached(String* pattern, String* flags) const;
  /// Fills a missed entry (counted references).
  void storeRegExpEntry(RegExpCacheEntry* entry, String* pattern, String* flags, RefCountedObject* compiled,
                        int32_t options, bool global);
  /// A new RegExp object of `regExpClass` (the RegExp class object or a
  /// subclass's; sized by its instance Traits, its prototype the delegate)
  /// whose `pattern` is compiled under `flags` through the cache above;
  /// null flags are read from behind the pattern's second unescaped "/".
  /// Runs no script constructor. May raise (a pattern nested past the
  /// native stack). NOTE: defined with the RegExp class
  /// (builtins/regexp/RegExpObject.cpp), whose objects it makes.
  RegExpObject* newRegExp(ClassClosure* regExpClass, String* pattern, String* flags);

  bool exitOnVerifyFailure() const { return exitOnVerifyFailure_; }
  void setExitOnVerifyFailure(bool on) { exitOnVerifyFailure_ = on; }
  /// Whether a verified method carried debug file records (debugfile);
  /// compiled blocks carry none. System.containsDebugInfo reads it.
  bool containsDebugInfo() const { return containsDebugInfo_; }
  void setContainsDebugInfo(bool on) { containsDebugInfo_ = on; }
  bool reportCaughtExceptions() const { return reportCaughtExceptions_; }
  void setReportCaughtExceptions(bool on) { reportCaughtExceptions_ = on; }
  /// Off: every method prints as "MethodInfo-" and its index.
  bool methodNames() const { return methodNames_; }
  void setMethodNames(bool on) { methodNames_ = on; }
  /// On: methods of the specialised vectors print as "Vector$int/push", not "Vector.<int>/push".
  bool internalVectorNames() const { return internalVectorNames_; }
  void setInternalVectorNames(bool on) { internalVectorNames_ = on; }


  // ---- strings and interning ----------------------------------------------
  // String factories, the intern table and the constant strings. Every
  // function here runs on the thread that has entered the core's GC and may
  // allocate (and so run collection work). Width arguments: -1 chooses 8 bits
  // when the units fit, 0 demands 8 bits, 1 gives 16 bits.

  /// Allocates the empty intern table and makes the constant strings. The
  /// constructor calls this first thing after the GC is set.
  void initStringTables();
  /// Releases the constant strings and the intern table (teardown).
  void destroyStringTables();
  /// Before every sweep: entries whose string is not marked become deleted
  /// markers and lose the table's counted reference.
  void sweepStringTables();

  /// 8-bit text (`length` -1: up to the NUL). `isStatic` (or null `chars`)
  /// refers to the caller's bytes without copying; width 1 widens to 16 bits.
  String* makeStringFrom8Bit(const char* chars, int32_t length, int32_t width = -1, bool isStatic = false);
  /// 16-bit units (`length` -1: up to a zero unit). Width 0 gives null unless
  /// every unit is below 256; `strict` gives null for an unpaired surrogate.
  String* makeStringFrom16Bit(const char16_t* units, int32_t length, int32_t width = -1, bool isStatic = false,
                              bool strict = false);
  /// UTF-8 bytes (`length` -1: up to the NUL); null for malformed input when
  /// `strict`, and for text that needs 16 bits when width is 0.
  String* decodeUtf8String(const uint8_t* bytes, int32_t length, int32_t width = -1, bool isStatic = false,
                           bool strict = false);

  String* makeStaticLatin1String(const char* text);
  String* internStaticLatin1String(const char* text);
  String* makeStringFromLatin1(const char* chars, int32_t length);
  String* internLatin1Chars(const char* chars, int32_t length = -1);
  /// UTF-8 C text; null gives the empty string.
  String* newStringFromCString(const char* utf8);
  String* makeStringFromUtf8(const uint8_t* bytes, int32_t length, bool strict = false);
  String* internUtf8Text(const uint8_t* bytes, int32_t length, bool isStatic = false, bool strict = false);
  /// The interned string with this UTF-8 text, or null; never creates one.
  String* lookupUtf8Text(const uint8_t* bytes, int32_t length);
  String* makeStringFromUtf16(const char16_t* units, int32_t length, bool strict = false);
  /// makeStringFromUtf16's string (`length` at least 0), with one count that is its maker's: released with
  /// GC::releaseMade once stored (RefCountedObject::HeldByMaker). Short Latin-1 text is made in one step.
  String* makeHeldStringFromUtf16(const char16_t* units, int32_t length);
  /// Without `machineOrder` every unit is byte-swapped first.
  String* makeStringFromUtf16Ordered(bool machineOrder, const char16_t* units, int32_t count, bool strict = false);
  String* internUtf16Chars(const char16_t* units, int32_t length = -1);

  /// The interned string equal to `s` (`s` itself when it becomes the entry);
  /// null gives null.
  String* uniqueString(String* s);
  String* internString(String* s) { return uniqueString(s); }
  /// Interned and pinned: the count never drops (constants of pools).
  String* internAndPinString(String* s);
  String* internSubstring(String* s, int32_t start, int32_t end);
  /// `v` must be a non-null string value.
  String* internStringValue(ScriptValue v);
  String* internDoubleString(double d);
  String* uniqueIntString(int32_t i);
  String* internUintString(uint32_t u);
  /// True with the interned decimal string of `i` when one exists; never creates.
  bool lookupIntString(int32_t i, String** out);
  String* decimalStringOfInt(int32_t i);
  String* decimalStringOfUint(uint32_t u);
  /// a + b; a null side counts as "null".
  String* joinStrings(String* a, String* b);

  /// The shared one-unit string of `code` (below 128).
  String* charString(uint32_t code) const { return charStrings_[code & 127]; }
  String* emptyString() const { return emptyStr; }
  /// The "false" or "true" string.
  String* booleanString(bool b) const { return booleanStrings_[b ? 1 : 0]; }

  uint32_t internedStringCount() const { return stringCount_; }
  uint32_t deletedStringMarkers() const { return deletedStrings_; }
  uint32_t stringTableCapacity() const { return stringTableCapacity_; }
  /// The probe steps the table's entries lie from where their probes start, added up.
  uint64_t stringTableProbeStepsForTesting() const;

  // Constant strings, interned and held by the core (read-only for others).
  String* emptyStr = nullptr;      ///< the empty string; its count never drops
  String* anonymousStr = nullptr;  ///< "<anonymous>": static, not interned
  String* unusedStr = nullptr;     ///< a field the core leaves empty
  String* constructorStr = nullptr;  ///< "constructor"
  String* undefinedStr = nullptr;  ///< "undefined"
  String* nullStr = nullptr;  ///< "null"
  String* trueStr = nullptr;  ///< "true"
  String* falseStr = nullptr;  ///< "false"
  String* toStringStr = nullptr;  ///< "toString"
  String* toLocaleStringStr = nullptr;  ///< "toLocaleString"
  String* valueOfStr = nullptr;  ///< "valueOf"
  String* valueStr = nullptr;  ///< "value"
  String* lengthStr = nullptr;  ///< "length"
  String* objectStr = nullptr;  ///< "object"
  String* booleanStr = nullptr;  ///< "boolean"
  String* voidStr = nullptr;  ///< "void"
  String* numberStr = nullptr;  ///< "number"
  String* floatStr = nullptr;  ///< "float"
  String* stringStr = nullptr;  ///< "string"
  String* xmlStr = nullptr;  ///< "xml"
  String* functionStr = nullptr;  ///< "function"
  String* globalStr = nullptr;  ///< "global"
  String* calleeStr = nullptr;  ///< "callee"
  String* uriStr = nullptr;  ///< "uri"
  String* prefixStr = nullptr;  ///< "prefix"
  String* needsDxnsStr = nullptr;  ///< "NeedsDxns"
  String* versionStr = nullptr;  ///< "Version"
  String* littleEndianStr = nullptr;  ///< "littleEndian"
  String* bigEndianStr = nullptr;  ///< "bigEndian"
  String* parentStr = nullptr;  ///< "parent"
  String* attributeStr = nullptr;  ///< "attribute"
  String* commentStr = nullptr;  ///< "comment"
  String* processingInstructionStr = nullptr;  ///< "processing-instruction"
  String* elementStr = nullptr;  ///< "element"
  String* textStr = nullptr;  ///< "text"
  String* attributeAddedStr = nullptr;  ///< "attributeAdded"
  String* attributeRemovedStr = nullptr;  ///< "attributeRemoved"
  String* attributeChangedStr = nullptr;  ///< "attributeChanged"
  String* nodeAddedStr = nullptr;  ///< "nodeAdded"
  String* nodeRemovedStr = nullptr;  ///< "nodeRemoved"
  String* nodeChangedStr = nullptr;  ///< "nodeChanged"
  String* namespaceAddedStr = nullptr;  ///< "namespaceAdded"
  String* namespaceRemovedStr = nullptr;  ///< "namespaceRemoved"
  String* namespaceSetStr = nullptr;  ///< "namespaceSet"
  String* nameSetStr = nullptr;  ///< "nameSet"
  String* textSetStr = nullptr;  ///< "textSet"
  String* localNameStr = nullptr;  ///< "localName"
  String* indexStr = nullptr;  ///< "index"
  String* inputStr = nullptr;  ///< "input"
  String* emptyCtorStr = nullptr;  ///< "emptyCtor"
  String* mathStr = nullptr;  ///< "Math"
  String* numberClassStr = nullptr;  ///< "Number"
  String* asteriskStr = nullptr;  ///< "*"
  String* colonStr = nullptr;  ///< ":"
  String* underscoreStr = nullptr;  ///< "_"
  String* xmlNamespaceUriStr = nullptr;  ///< "http://www.w3.org/XML/1998/namespace"
  String* zeroStr = nullptr;  ///< "0"
  String* classDollarStr = nullptr;  ///< "Class$"
  String* vectorFloatStr = nullptr;  ///< "Vector.<float>"
  String* vectorNumberStr = nullptr;  ///< "Vector.<Number>"
  String* vectorIntStr = nullptr;  ///< "Vector.<int>"
  String* vectorUintStr = nullptr;  ///< "Vector.<uint>"
  String* vectorObjectStr = nullptr;  ///< "Vector.<*>"
  String* execPolicyStr = nullptr;  ///< "ExecPolicy"
  String* osrStr = nullptr;  ///< "OSR"
  String* workerStateNoneStr = nullptr;  ///< "none"
  String* workerStateNewStr = nullptr;  ///< "new"
  String* workerStateCanStartStr = nullptr;  ///< "canstart"
  String* workerStateStartingStr = nullptr;  ///< "starting"
  String* workerStateRunningStr = nullptr;  ///< "running"
  String* workerStateFinishingStr = nullptr;  ///< "finishing"
  String* workerStateTerminatedStr = nullptr;  ///< "terminated"
  String* workerStateFailedStr = nullptr;  ///< "failed"
  String* workerStateAbortedStr = nullptr;  ///< "aborted"
  String* workerStateExceptionStr = nullptr;  ///< "exception"

  // ---- namespaces ---------------------------------------------------------
  // The namespace intern table, API versions and the public namespaces. Run
  // on the thread that has entered the core's GC; may allocate. A `kind`
  // argument is a NamespaceKind (vm/names/Namespace.h) as its number.

  /// Makes the namespace table, the versioned-URI set (with the empty URI),
  /// the unversioned public namespace and the set of the 83 versioned ones.
  /// The constructor runs it after the string tables.
  void initNamespaces();
  /// Releases the public namespaces and the namespace table (teardown).
  void destroyNamespaces();
  /// Before every sweep: unmarked namespaces leave the table, which is then
  /// rebuilt at the same capacity.
  void sweepNamespaces();

  /// The interned namespace equal to `ns` (same URI, kind and API version);
  /// a namespace with a null prefix word is returned unchanged.
  Namespace* uniqueNamespace(Namespace* ns);
  /// A new, uninterned namespace of `uri` with the version of `apiIndex`.
  Namespace* makeNamespace(String* uri, uint32_t kind, int32_t apiIndex);
  /// The namespace of `ns` under version index `apiIndex`; `ns` itself unless
  /// it is public and its URI versioned.
  Namespace* versionNamespace(Namespace* ns, int32_t apiIndex);
  bool isVersionedUri(const String* uri) const;
  /// Enters each URI of the null-terminated list into the versioned set. The
  /// texts are used in place: constant text that outlives the core.
  void addVersionedUris(const char* const* uris);
  /// A new namespace from a Namespace, a QName or any other value's text.
  /// May run script code (the conversion to text).
  Namespace* namespaceFromValue(ScriptValue value, uint32_t kind);
  /// A new namespace of a prefix and a URI value, or null for a non-empty
  /// prefix with an empty URI. May run script code.
  Namespace* newNamespace(ScriptValue prefix, ScriptValue uri, uint32_t kind);
  /// The API version of the innermost non-library code running, else the
  /// embedding's.
  int32_t currentApiVersion();
  Namespace* publicNamespaceForCurrentApi();
  /// True when the running code's API version is at least `ns`'s.
  bool isNamespaceVisible(const Namespace* ns);
  /// Puts the public namespace of `uri` (current API version) into `name`
  /// and makes it qualified.
  Namespace* setMultinamePublicUri(Multiname& name, String* uri);
  /// The same for the interned text of `uri`. May run script code.
  Namespace* setMultinamePublicUri(Multiname& name, ScriptValue uri);
  /// Strips a trailing version marker from `*name` into `*apiIndex`.
  bool splitVersionedName(String** name, int32_t* apiIndex);

  /// The public namespace of API version 0 with the empty URI.
  Namespace* publicNamespace() const { return publicNamespace_; }
  /// The 83 interned public namespaces, entry v of API version index v.
  NamespaceSet* publicNamespaces() const { return publicNamespaces_; }
  uint32_t internedNamespaceCount() const { return namespaceCount_; }
  uint32_t namespaceTableCapacity() const { return namespaceTableCapacity_; }

  // ---- errors, call frames and interrupts ---------------------------------
  // Raising. Every script error leaves through throwValue/raiseException
  // and reaches the innermost TryFrame as a ScriptThrow (TryFrame.h).

  /// Never returns: tells the debugger and telemetry, then hands `record`
  /// to the innermost try frame. With no try frame the process ends.
  [[noreturn]] void raiseException(ThrownValue* record);
  /// Never returns: wraps `value` in a new exception record and raises it.
  [[noreturn]] void throwValue(ScriptValue value);
  /// Never returns: builds the message of `errorId` and throws a new error
  /// object of `errorClass` made by the error maker.
  [[noreturn]] void throwErrorOfClass(ClassClosure* errorClass, int32_t errorId, String* a1 = nullptr,
                                      String* a2 = nullptr, String* a3 = nullptr);
  /// The same for a builtin error class given by its builtin class number
  /// (19 Error, 22 RangeError, 23 ReferenceError, 26 TypeError, 27
  /// URIError, 28 VerifyError, 30 ArgumentError, ...).
  [[noreturn]] void throwErrorOfBuiltinClass(int32_t classNumber, int32_t errorId, String* a1 = nullptr,
                                             String* a2 = nullptr, String* a3 = nullptr);
  /// Makes the error object of a class for a message and an error number.
  /// `errorClass` is null when only the builtin class number is known.
  /// `message` is the UTF-8 message text.
  using ErrorMaker = ScriptValue (*)(VmCore* core, ClassClosure* errorClass, int32_t classNumber,
                                     const char* message, int32_t errorId);
  /// Installs the maker (null: errors are thrown as their message string).
  void setErrorMaker(ErrorMaker maker) { errorMaker_ = maker; }
  ErrorMaker errorMaker() const { return errorMaker_; }

  /// The message of `errorId` with %1-%3 replaced by the arguments (null
  /// arguments write nothing).
  String* buildErrorMessage(int32_t errorId, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr);
  /// The same as UTF-8 text, with the arguments in UTF-8 (null: nothing).
  std::string errorMessageUtf8(int32_t errorId, const char* a1 = nullptr, const char* a2 = nullptr,
                               const char* a3 = nullptr);
  /// The message before substitution: "Error #<n>", followed by ": " and
  /// the table text only while a debugger is attached.
  virtual std::string errorMessageTemplate(int32_t errorId);
  /// Language row of the message tables (0 after the first call when unset).
  virtual int32_t messageLanguage();
  /// The text of the VM error table for `errorId` in `language`, or null.
  static const char* lookupErrorText(int32_t errorId, int32_t language = 0);
  /// The display name of every method frame, innermost first, one per line.
  void writeCallStackNames(TextWriter& writer);
  /// True when a handler on the try-frame chain will take `record`.
  bool willBeCaught(ThrownValue* record);
  /// The first entry of `method`'s exception table that covers `position`
  /// and accepts the thrown value (its index in `*index`), or null (-1).
  /// An uncatchable record matches nothing.
  const ExceptionHandler* findExceptionHandler(MethodInfo* method, int32_t position, ThrownValue* record,
                                               int32_t* index);
  /// The same over `count` entries of `table`, for the method `methodName`
  /// (UTF-8; only the verbose report uses it).
  const ExceptionHandler* findExceptionHandlerIn(const ExceptionHandler* table, int32_t count, const char* methodName,
                                                 int32_t position, ThrownValue* record, int32_t* index);
  /// The same; without a handler the record is raised again (next outer frame).
  const ExceptionHandler* findHandlerOrRethrow(MethodInfo* method, int32_t position, ThrownValue* record,
                                               int32_t* index);
  /// Prints "VERIFY FAILED: ", the message and a line feed, then ends the
  /// process with status 1 (used when exitOnVerifyFailure is on).
  [[noreturn]] void verifyFailedExit(const char* messageUtf8);

  /// The record of the exception being caught (set by TryFrame::throwTo).
  ThrownValue* exception() const { return exception_; }
  void setException(ThrownValue* record) { exception_ = record; }
  TryFrame* currentTryFrame() const { return tryFrame_; }
  void setCurrentTryFrame(TryFrame* frame) { tryFrame_ = frame; }
  StackTraceNode* currentStackNode() const { return stackNode_; }
  void setCurrentStackNode(StackTraceNode* node) { stackNode_ = node; }
  /// Unlinks every call-stack node (teardown and entry guards).
  void unwindStackNodes();

  // Call frames (CallFrame.h has the records and the walks).
  CallFrame* currentCallFrame() const { return callFrame_; }
  void setCurrentCallFrame(CallFrame* frame) { callFrame_ = frame; }
  /// The behaviour flags of the innermost script code, else the default record's.
  uint32_t currentBehaviorFlags();
  /// True when no method frame with a method is on the chain.
  bool hasNoScriptFrames() const;
  /// Captures the call stack, or null (no nodes and stack traces off).
  StackTrace* captureStackTrace();
  /// Line records of interpreted frames (owned; null when not kept).
  LineRecordList* lineRecords() const { return lineRecords_; }
  void setLineRecords(LineRecordList* list) { lineRecords_ = list; }

  // Interrupts and the stack guard.
  static constexpr int32_t kInterruptNone = 0;
  static constexpr int32_t kInterruptScriptTimeout = 1;
  static constexpr int32_t kInterruptTerminate = 2;
  static constexpr int32_t kInterruptSafepoint = 3;
  /// Any thread: asks the running script to stop for `reason`.
  void requestInterrupt(int32_t reason);
  /// Any thread: withdraws a request.
  void clearInterrupt();
  int32_t interruptState() const { return interruptState_.load(std::memory_order_acquire); }
  int32_t pendingInterrupt() const { return pendingInterrupt_.load(std::memory_order_acquire); }
  /// Core thread, at a poll: serves a safepoint, then delivers a reason
  /// when `deliver` (never returns then) or keeps it pending.
  void handleInterrupt(MethodEnv* env, bool deliver);
  /// The real stack limit; the effective one follows while no interrupt is pending.
  void setStackLimit(uintptr_t limit);
  /// Room the embedding keeps below its stack limit: 32 KB above the low end
  /// of the thread's stack, enough to build and throw the overflow error.
  static constexpr uintptr_t kStackLimitHeadroom = 0x8000;
  /// The calling thread's stack limit with that room (0 when the thread's
  /// stack is unknown). Any thread; the answer is cached per thread.
  static uintptr_t threadStackLimit();
  /// The low end and size of the calling thread's stack; false when unknown.
  static bool threadStack(uintptr_t* low, size_t* size);
  uintptr_t stackLimit() const { return stackLimit_; }
  uintptr_t realStackLimit() const { return realStackLimit_; }
  /// Returns while the stack has room; otherwise stackLimitExceeded.
  void checkStackLimit(MethodEnv* env) {
    char here;
    if (reinterpret_cast<uintptr_t>(&here) + 8 < stackLimit_) stackLimitExceeded(env);
  }
  /// Serves a pending interrupt (returns only when nothing was delivered),
  /// else raises the stack overflow. While the overflow error is being
  /// built (its constructor is compiled code that checks the stack too) it
  /// returns: the error is made in the room below the limit.
  void stackLimitExceeded(MethodEnv* env);
  /// The interrupt state word (the safepoint machinery swaps it).
  std::atomic<int32_t>* interruptWord() { return &interruptState_; }

  // ---- values and conversions ---------------------------------------------
  /// typeof: one of the core's constant strings ("xml" for XML objects).
  String* typeOf(ScriptValue v);
  /// The interned String of valueToString(v). May run script (objects).
  String* internValueString(ScriptValue v);
  /// The boxed quiet NaN shared by conversions of undefined to a number value.
  ScriptValue nanValue();

  // ---- builtin pool, toplevels and block loading --------------------------
  // The builtin block, the Toplevel bootstrap, and the loading of later
  // blocks into domains (VmCoreBoot.cpp). Run on the thread that has entered
  // the core's GC; every operation may allocate and most run script code
  // (initialisers), unwinding with a script error on failure.

  /// The builtin library block the cores of this process parse: its record,
  /// native tables (each ended by index -1), package URIs (null-ended) and
  /// the slot counts of its linkage.
  struct BuiltinBlock {
    AotAbcInfo* record = nullptr;
    const NativeMethodInfo* nativeMethods = nullptr;
    const NativeClassInfo* nativeClasses = nullptr;
    const char* const* packages = nullptr;
    uint32_t methodCount = 0;
    uint32_t classCount = 0;
  };
  /// Process-wide; null restores the block compiled into the executable
  /// (none while the build carries no builtin block).
  static void setBuiltinBlock(const BuiltinBlock* block);
  static const BuiltinBlock* builtinBlock();
  /// Parses a library block (the builtin one or an embedding's library over
  /// it) through its native linkage into `domain`, the linkage's slot counts
  /// widened to every index its native tables name. Null when the block has
  /// no bytes. Unwinds with a script error when the block is unusable.
  AbcPool* parseLibraryBlock(const BuiltinBlock& block, DomainManager* domain);

  /// The builtin pool (null until initBuiltinPool parsed it).
  AbcPool* builtinPool() const { return builtinPool_; }
  /// The builtin types, once the builtin pool has filled them; else null.
  BuiltinTraits* builtinTraitsIfReady() { return builtinTraitsReady_ ? &builtinTraits_ : nullptr; }
  /// The first base-less class the core parsed (Object), or null.
  Traits* rootTraits() const { return rootTraits_; }
  /// Sets the root class once; later calls change nothing.
  void setRootTraits(Traits* traits) {
    if (!rootTraits_) rootTraits_ = traits;
  }

  /// Makes the code context of a new toplevel's builtin block.
  class CodeContextFactory {
   public:
    virtual ~CodeContextFactory() = default;
    virtual CodeContext* createCodeContext(DomainEnvironment* env, BehaviorFlags* flags) = 0;
  };
  /// A new Toplevel made by the embedding (makeToplevel) over the builtin
  /// block, with Object and Class bootstrapped, the builtin script run and
  /// Error created. `factory` may be null (no code context). VerifyError
  /// 1107 without a builtin pool or when the embedding makes no Toplevel.
  Toplevel* createToplevel(CodeContextFactory* factory);
  /// parseAbcBlock into `env`'s domain; a debugger is told of the new pool.
  AbcPool* parseAbcForDomain(const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainEnvironment* env,
                             NativeLinkage* linkage, int32_t apiVersion, void* debuggerCookie = nullptr);
  /// Parses a block, gives it a LoadedAbc in `env` and prepares its scripts;
  /// returns the entry script's environment (not run). VerifyError 1047
  /// for a block without scripts.
  ScriptEnv* loadAbc(const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainEnvironment* env,
                     CodeContext* codeContext, int32_t apiVersion, NativeLinkage* linkage = nullptr);
  /// Environments for every script of `abc` (entry script first), registered
  /// with the domain; tells the execution manager. Gives the entry script's.
  ScriptEnv* prepareScripts(Toplevel* toplevel, LoadedAbc* abc);
  /// The environment of one script (its global made on first use).
  ScriptEnv* initScript(Toplevel* toplevel, LoadedAbc* abc, Traits* scriptTraits);
  /// A dispatch table for `traits` sized by its bindings.
  DispatchTable* newDispatchTable(Traits* traits, DispatchTable* base, Toplevel* toplevel);
  /// Activation set-up of `method` and of its declaring type's methods.
  void prepareMethod(Toplevel* toplevel, MethodInfo* method);
  /// Loads the dependent records of every compiled pool of this core that
  /// is not a library pool, depth first, each once per core.
  void loadDependentBlocks(Toplevel* toplevel, DomainEnvironment* env, CodeContext* codeContext);

 protected:
  // ---- protected: lifecycle and configuration ----
  GC* gc_;  ///< the collector this core allocates from; outlives the core
  /// Tells the core of every sweep of its GC.
  class SweepListener : public GCEventListener {
   public:
    SweepListener(GC* gc, VmCore* core) : GCEventListener(gc), core_(core) {}
    void presweep() override { core_->presweep(); }
    void postsweep() override { core_->postsweep(); }
   private:
    VmCore* core_;
  };
  Sampler* sampler_ = nullptr;              ///< owned by the embedding unless adopted
  bool ownsSampler_ = false;
  std::atomic<uint32_t> sampling_{0};       ///< 1 while the sampler takes samples
  bool profilerEnabled_ = false;
  void* profilerHost_ = nullptr;            ///< not owned
  PoolHolder* poolHolders_ = nullptr;       ///< owned; FixedMalloc records
  int32_t apiSeries_ = 0;
  int32_t methodTotal_ = 0;                 ///< method numbers handed out to pools
  uint32_t apiSeriesBit_ = 1;
  OutputStream* console_ = nullptr;            ///< not owned
  int32_t messageLanguage_ = -1;            ///< -1 until first asked
  bool reportCaughtExceptions_ = false;
  bool exitOnVerifyFailure_ = false;
  bool containsDebugInfo_ = false;
  bool methodNames_ = true;
  bool internalVectorNames_ = false;
  uint32_t verboseFlags_ = 0;
  char* verboseOnlyText_ = nullptr;         ///< owned (runtimeAlloc)
  VerboseRuleList* verboseRules_ = nullptr; ///< owned
  ExecutionManager* execManager_ = nullptr; ///< owned through the interface
  SweepListener* sweepListener_ = nullptr;  ///< owned
  VmDebugger* debugger_ = nullptr;          ///< owned by the embedding
  void* debuggerCompanion_ = nullptr;       ///< owned by the embedding
  MetadataCache bindingsCache_;
  MetadataCache metadataCache_;
  MetadataCache methodsCache_;
  WeakPointerList weakPointers_;            ///< for the embedding's use; its block is collected
  DomainManager* builtinDomain_ = nullptr;  ///< collected; set by the domain code
  BehaviorFlags* defaultFlags_ = nullptr;   ///< collected, held by this root
  RegExpCache* regExpCache_ = nullptr;      ///< owned (FixedMalloc)
  int32_t isolateId_ = 0;
  TelemetrySession* telemetry_ = nullptr;   ///< set by the embedding; not owned
  void dropDeadPoolHolders();
  // ---- protected: strings and interning ----
  /// Intern table slots (0 empty, 1 deleted marker, else a String holding one
  /// counted reference of the table), runtimeAlloc memory behind a two-word
  /// header. Not scanned: presweep drops entries nobody else marked.
  uintptr_t* stringTable_ = nullptr;
  uint32_t stringCount_ = 0;          ///< live entries
  uint32_t deletedStrings_ = 0;       ///< deleted markers
  uint32_t stringTableCapacity_ = 0;  ///< slots, a power of two
  String* charStrings_[128] = {};     ///< shared one-unit strings of codes 0-127
  String* booleanStrings_[2] = {};    ///< "false", "true"
  // ---- protected: namespaces ----
  /// Namespace intern slots (0 empty, else a Namespace holding one counted
  /// reference of the table), runtimeAlloc memory. Not scanned: presweep
  /// drops entries nobody else marked.
  uintptr_t* namespaceTable_ = nullptr;
  uint32_t namespaceCount_ = 0;          ///< live entries
  uint32_t namespaceTableCapacity_ = 0;  ///< slots, a power of two
  CollectedObject* versionedUris_ = nullptr;  ///< a ValueHashTableObject (URI -> true), held by this root
  Namespace* publicNamespace_ = nullptr;      ///< counted; unversioned public namespace
  NamespaceSet* publicNamespaces_ = nullptr;  ///< collected; the 83 versioned public namespaces
  // ---- protected: errors, call frames and interrupts ----
  uintptr_t stackLimit_ = 0;                    ///< effective limit (raised to force a poll)
  uintptr_t realStackLimit_ = 0;
  bool raisingStackOverflow_ = false;           ///< stackOverflow is building its error
  bool debuggerCallEvents_ = false;             ///< see debuggerWantsCalls (in the padding before the atomics)
  std::atomic<int32_t> interruptState_{0};      ///< written by other threads
  std::atomic<int32_t> pendingInterrupt_{0};
  CallFrame* callFrame_ = nullptr;              ///< head of the call-frame chain
  TryFrame* tryFrame_ = nullptr;                ///< innermost try frame
  StackTraceNode* stackNode_ = nullptr;         ///< innermost call-stack node
  ThrownValue* exception_ = nullptr;            ///< record being caught (a root word)
  ErrorMaker errorMaker_ = nullptr;
  LineRecordList* lineRecords_ = nullptr;       ///< owned (runtime allocator)
  // ---- protected: values and conversions ----
  ScriptValue nanValue_ = 0;  ///< boxed NaN, made on first use; held by this root
  // ---- protected: builtin pool, toplevels and block loading ----
  AbcPool* builtinPool_ = nullptr;          ///< collected, held by this root
  BuiltinTraits builtinTraits_;             ///< inside the root, so its Traits stay alive
  bool builtinTraitsReady_ = false;
  Traits* rootTraits_ = nullptr;            ///< collected, held by this root
  /// Steps 2-4 of initBuiltinPool: the builtin domain and pool, the builtin types.
  void parseBuiltinBlock();
  /// Activation scopes of the script-level methods of `pool` that need one.
  void prepareScriptActivations(AbcPool* pool);
  // ---- protected: the service tables of the layers above ----
  const MethodEnvServices* envServices_ = nullptr;       ///< in use: ownEnvServices_ or a test's
  const ClassRuntimeServices* classServices_ = nullptr;  ///< in use: ownClassServices_ or a test's
  bool classInvokerInstalled_ = false;
  bool classEnvEntries_ = false;  ///< counted in classEnvEntryCores_
  static std::atomic<int32_t> classEnvEntryCores_;
  void* ownEnvServices_ = nullptr;    ///< owned (FixedMalloc); plain function pointers
  void* ownClassServices_ = nullptr;  ///< owned (FixedMalloc); plain function pointers
};

}  // namespace qz
