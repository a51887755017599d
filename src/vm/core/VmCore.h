#pragma once
// The root object of one virtual machine instance: one per player and one per
// worker isolate. A collector root, so every reference held in its fields
// stays alive without a barrier. Abstract: the embedding supplies the
// toplevel factory, the API version and interrupt and stack-overflow handling.
//
// NOTE: several areas of the VM extend this class. Each keeps its members in
// its own marked section below, and its out-of-line members in its own
// VmCore<Area>.cpp, so that the areas can change independently.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class VmCore : public CollectorRoot {
 public:
  // ---- lifecycle and configuration ----------------------------------------
  VmCore(GC* gc, int32_t apiSeries);
  ~VmCore() override;
  VmCore(const VmCore&) = delete;
  VmCore& operator=(const VmCore&) = delete;

  GC* gc() const { return gc_; }

  // ---- end lifecycle and configuration ------------------------------------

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
  // ---- end strings and interning ------------------------------------------

  // ---- namespaces ---------------------------------------------------------
  // ---- end namespaces -----------------------------------------------------

  // ---- errors, call frames and interrupts ---------------------------------
  // ---- end errors, call frames and interrupts -----------------------------

  // ---- values and conversions ---------------------------------------------
  // ---- end values and conversions -----------------------------------------

 protected:
  // ---- protected: lifecycle and configuration ----
  GC* gc_;  ///< the collector this core allocates from; outlives the core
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
  // ---- protected: errors, call frames and interrupts ----
  // ---- protected: values and conversions ----
};

}  // namespace qz
