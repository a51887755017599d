#pragma once
// The block parser: reads one ABC block into a new AbcPool, section by
// section, with a bounds check before every read, creating the methods
// (bound to their native or compiled entries on the spot), the Traits of
// every class, script and activation, and registering every definition with
// the pool and its domain. The loading rules around it (version, records,
// stubs) are parseAbcBlock's (AbcPool.h); use that, not this class.
//
// Every failure is a VerifyError raised through the toplevel (or the core,
// for library blocks parsed without one); a raised error abandons the pool.

#include <cstdint>
#include <string>
#include <vector>

#include "vm/abc/AbcPool.h"
#include "vm/core/VmFwd.h"
#include "vm/object/Traits.h"

namespace qz {

class AbcParser {
 public:
  AbcParser(VmCore* core, const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainManager* domain,
            NativeLinkage* linkage, int32_t apiVersion);

  /// Parses the whole block (the version word is already checked).
  AbcPool* parse();

  /// The namespace a definition named `name` is registered and bound under:
  /// its first namespace, in its API-versioned form for the lowest version
  /// of the name's namespaces (private namespaces as they are).
  static Namespace* bindingNamespace(VmCore* core, const Multiname& name);

 private:
  // ---- primitive reads (1107 on any read out of bounds) ----
  [[noreturn]] void corrupt();
  [[noreturn]] void fail(ErrorId id, String* a1 = nullptr, String* a2 = nullptr);
  uint8_t readByte();
  uint32_t readU30();
  uint32_t readU32();
  double readD64();
  float readF32();
  /// At least `count` bytes remain (one per entry at least).
  void checkCount(uint32_t count);
  String* decimal(uint32_t v);
  void verbose(const char* key, uint32_t value);
  /// One line of the "parse" dump (written only while the category is on).
  class Line;
  /// Text of multiname `index` ("*" for 0), for the dump.
  std::string nameText(uint32_t index);

  // ---- sections ----
  void parseIntegers();
  void parseDoubles();
  void parseFloats();
  void parseStrings();
  void parseNamespaces();
  void parseNamespaceSets();
  void parseMultinames();
  void checkMultiname(uint32_t index);
  void checkTypeNames();
  void parseMethodInfos();
  void parseMetadata();
  void parseInstances();
  void parseClasses();
  void parseScripts();
  void parseBodies();
  Traits* parseTraits(uint16_t nativeSize, uint16_t slotsStart, Traits* base, Namespace* ns, String* name,
                      MethodInfo* scriptInit, const uint8_t* position, TraitsKind kind, Namespace* protectedNs,
                      bool isFinal);
  void applyExecPolicy(uint32_t metadataIndex, MethodInfo* method);

  // ---- helpers ----
  /// A multiname index below the count, 1032 otherwise.
  uint32_t readMultinameIndex();
  /// A QName (1032, 1033); its first namespace must not be null (1080).
  void readQName(Multiname& out, Namespace** ns);
  MethodInfo* methodAt(uint32_t index);
  Traits* resolveType(uint32_t index, bool voidAllowed);
  void registerScriptName(const Multiname& name, MethodInfo* script);
  Traits* rootTraits();
  void setRootTraits(Traits* t);
  Traits* classClassTraits();

  VmCore* core_;
  const uint8_t* start_;
  const uint8_t* end_;
  const uint8_t* pos_;
  Toplevel* toplevel_;
  DomainManager* domain_;
  NativeLinkage* linkage_;
  int32_t apiVersion_;
  uint32_t version_ = 0;
  AbcPool* pool_ = nullptr;  ///< on this stack frame, so the collector sees it
  uint32_t classCount_ = 0;
  std::vector<Traits*> instances_;
  std::vector<String*> metadataNames_;
  bool verbose_ = false;       ///< the "parse" category is on
  String* osrText_ = nullptr;  ///< one-entry cache of the "OSR" conversion
  int32_t osrValue_ = 0;
};

}  // namespace qz
