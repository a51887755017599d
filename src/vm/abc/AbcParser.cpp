// The block parser and the loading rules of parseAbcBlock.
#include "vm/abc/AbcParser.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "memory/heap/FixedMalloc.h"
#include "vm/abc/Domain.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/AbcVarint.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

// Bits of a method record's flags byte. The optional and name bits announce extra fields at the
// record's end, which must be read past for the next record to start in the right place.
constexpr uint8_t kMethodFlagNative = 0x20;
constexpr uint8_t kMethodFlagHasOptional = 0x08;
constexpr uint8_t kMethodFlagHasParamNames = 0x80;

// A side array of `pool`, counted as the collector's outside memory: a pool
// holds several times its collected size in them, and a collector that saw
// only the collected part would let unloaded pools pile up.
template <class T>
T* allocArray(AbcPool* pool, uint32_t count) {
  // An empty section still gets one element. Entries are later tested for null to see whether they
  // were defined, so the array has to start out zeroed.
  size_t bytes = size_t{count ? count : 1} * sizeof(T);
  auto* array = static_cast<T*>(runtimeAlloc(bytes, 1));
  pool->addSideBytes(bytes);
  return array;
}

// Every parse failure is a VerifyError, whatever class its number has
// elsewhere.
[[noreturn]] void raiseFor(VmCore* core, Toplevel* toplevel, ErrorId id, String* a1 = nullptr, String* a2 = nullptr) {
  throwError(ErrorOrigin(core, toplevel), BuiltinClass::VerifyError, id, a1, a2);
}

/// Names of the constant kinds in the dump, by kind byte.
const char* constantKindName(uint8_t kind) {
  // Indexed by the kind byte itself, so the empty names at 19 and 20 must stay for 21 (0x15) to
  // reach namespaceset.
  static const char* const kNames[] = {
      "const-0", "utf8", "float", "int", "uint", "private", "double", "qname", "namespace", "multiname", "false",
      "true", "null", "@qname", "@multiname", "rtqname", "@rtqname", "rtqnamelate", "@rtqnamelate", "", "",
      "namespaceset", "namespace", "internal", "protected", "explicit", "staticprotected", "multinamelate",
      "@multinamelate", "typename", "float4"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "";
}

// The same two bytes that namespaceKindOf maps to Public; the two lists must agree.
bool isPublicKind(uint8_t kind) { return kind == 0x08 || kind == 0x16; }

/// The namespace kind a namespace entry's kind byte stands for; false for
/// an unknown byte.
bool namespaceKindOf(uint8_t kind, NamespaceKind* out) {
  switch (kind) {
    case 0x05: *out = NamespaceKind::Private; return true;
    case 0x08:
    case 0x16: *out = NamespaceKind::Public; return true;
    case 0x17: *out = NamespaceKind::PackageInternal; return true;
    case 0x18: *out = NamespaceKind::Protected; return true;
    case 0x19: *out = NamespaceKind::Explicit; return true;
    case 0x1A: *out = NamespaceKind::StaticProtected; return true;
    default: return false;
  }
}

}  // namespace

// ---- version and loading ----------------------------------------------------------

int32_t checkAbcVersion(const uint8_t* bytes, uint32_t length, uint32_t* version) {
  // Returns 0 or an error number. The version is not written for a block too short to hold one, so
  // callers may use it only after another result.
  if (!bytes || length < 4) return errorNumber(ErrorId::CorruptAbc);
  // The word is little-endian: 10 00 2E 00 reads as 0x002E0010, major 46 and minor 16.
  uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  if (version) *version = v;
  // Zero passes here because stubs carry it. parseAbcBlock refuses it later when a linkage is
  // given or no stub record matches.
  if (v == 0 || v == kAbcVersion46_16 || (v >= kAbcVersion47_12 && v <= kAbcVersion47_16)) return 0;
  return errorNumber(ErrorId::NotAnAbcFile);
}

// Returns a pool or throws. A block with a linkage is found among the loaded pools or parsed, and
// a stub leads to its compiled block through a second call.
AbcPool* parseAbcBlock(VmCore* core, const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainManager* domain,
                       NativeLinkage* linkage, int32_t apiVersion) {
  // 1. The version word.
  uint32_t version = 0;
  int32_t check = checkAbcVersion(bytes, length, &version);
  // Written before a version is refused, so that the dump shows the refused numbers too. A block
  // too short for a version has none to show.
  if (check != errorNumber(ErrorId::CorruptAbc) && core->isVerbose(kVerboseParse)) {
    char line[64];
    std::snprintf(line, sizeof line, "major=%u minor=%u\n", version >> 16, version & 0xFFFF);
    core->console(line);
  }
  // 2. Refused versions.
  if (check == errorNumber(ErrorId::NotAnAbcFile)) {
    raiseFor(core, toplevel, ErrorId::NotAnAbcFile, core->decimalStringOfUint(version >> 16),
             core->decimalStringOfUint(version & 0xFFFF));
  }
  if (check == errorNumber(ErrorId::CorruptAbc)) raiseFor(core, toplevel, ErrorId::CorruptAbc);
  // 3. A block with its record: parsed once per core and domain (the pool's
  //    classes belong to the domain it was parsed into).
  if (linkage) {
    // With a linkage the block must be a real one. This also keeps a stub's record from leading to
    // another stub.
    if (version == 0) raiseFor(core, toplevel, ErrorId::CorruptAbc);
    AotAbcInfo* record = linkage->record();
    // Loading the same record again into the same domain gives back the first pool and takes no
    // new method numbers.
    if (AbcPool* done = aotFindLoadedPool(record, core, domain)) return done;
    AbcParser parser(core, bytes, length, toplevel, domain, linkage, apiVersion);
    AbcPool* pool = parser.parse();
    // Numbers are taken only after a complete parse, so a failed one uses none up.
    pool->setMethodNumberBase(core->takeMethodNumbers(pool->methodCount()));
    // NOTE: only a completely parsed pool enters the record's list, so a
    // failed parse is never handed out by a later load.
    aotAppendLoadedPool(record, pool, core, domain);
    return pool;
  }
  // 4. A stub names a compiled block by digest.
  if (version == 0 && length == kAotStubLength) {
    if (AotAbcInfo* record = findAotStubRecord(bytes + kAotStubDigestOffset)) {
      // The record needs at least a version word and must fit the 32-bit length it is cast to
      // below.
      if (!record->abcData || record->abcLength < 4 || record->abcLength > UINT32_MAX)
        raiseFor(core, toplevel, ErrorId::CorruptAbc);
      // Lives on the stack for this one call. The pool stores the record, not the linkage.
      NativeLinkage stubLinkage(core, nullptr, record, 0, 0);
      // The linkage is set on this inner call, so it ends in case 3 and the recursion goes one
      // level deep.
      AbcPool* pool = parseAbcBlock(core, record->abcData, static_cast<uint32_t>(record->abcLength), toplevel, domain,
                                    &stubLinkage, apiVersion);
      attachDebugRecords(core, pool, record);
      return pool;
    }
  }
  // 5. Byte code without a record, a stub of another length, an unknown digest.
  raiseFor(core, toplevel, ErrorId::CorruptAbc);
}

// ---- the parser ---------------------------------------------------------------------

AbcParser::AbcParser(VmCore* core, const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainManager* domain,
                     NativeLinkage* linkage, int32_t apiVersion)
    : core_(core), start_(bytes), end_(bytes + length), pos_(bytes), toplevel_(toplevel), domain_(domain),
      linkage_(linkage), apiVersion_(apiVersion) {}

// Like fail, it does not come back, so the read methods need no return value for their error
// paths.
void AbcParser::corrupt() { fail(ErrorId::CorruptAbc); }

void AbcParser::fail(ErrorId id, String* a1, String* a2) { raiseFor(core_, toplevel_, id, a1, a2); }

String* AbcParser::decimal(uint32_t v) { return core_->decimalStringOfUint(v); }

void AbcParser::verbose(const char* key, uint32_t value) {
  if (!verbose_) return;
  char line[96];
  std::snprintf(line, sizeof line, "%s%u\n", key, value);
  core_->console(line);
}

/// Builds one dump line and writes it, with its line feed, when it goes.
class AbcParser::Line {
 public:
  explicit Line(AbcParser* parser) : parser_(parser) {}
  // A temporary Line writes its text at the end of its statement. A named one is put in a block of
  // its own, so that its text appears before whatever comes next.
  ~Line() {
    if (!parser_->verbose_) return;
    text_ += '\n';
    parser_->core_->console(text_.c_str());
  }
  Line& operator<<(const char* t) {
    // Nothing is collected when the dump is off, but the arguments are still evaluated. Costly
    // ones, such as nameText, test the flag themselves.
    if (parser_->verbose_) text_ += t;
    return *this;
  }
  Line& operator<<(const std::string& t) {
    if (parser_->verbose_) text_ += t;
    return *this;
  }
  Line& operator<<(uint32_t v) {
    if (parser_->verbose_) text_ += std::to_string(v);
    return *this;
  }
  Line& operator<<(String* s) {
    if (parser_->verbose_) text_ += s ? Utf8StringCopy(s).c_str() : "null";
    return *this;
  }
  Line& operator<<(int32_t v) {
    if (parser_->verbose_) text_ += std::to_string(v);
    return *this;
  }
  Line& operator<<(double d) {
    return built([d](StringBuilder& sb) { sb.writeDouble(d); });
  }
  Line& operator<<(const Namespace* ns) {
    return built([ns](StringBuilder& sb) { sb.write(ns); });
  }
  Line& operator<<(const NamespaceSet* set) {
    return built([set](StringBuilder& sb) { sb.write(set); });
  }
  /// Appends what `write` puts into a builder (the VM's own text forms).
  template <class Write>
  Line& built(Write write) {
    // The builder is made only for a dump, so ordinary loading allocates no strings here.
    if (parser_->verbose_) {
      StringBuilder sb(parser_->core_);
      write(sb);
      text_ += Utf8StringCopy(sb.toString()).c_str();
    }
    return *this;
  }
  // Takes bytes straight from the block, for string entries that have no String object yet.
  Line& raw(const uint8_t* bytes, uint32_t length) {
    if (parser_->verbose_) text_.append(reinterpret_cast<const char*>(bytes), length);
    return *this;
  }
  Line& operator<<(const Traits* t) {
    // Null traits stand for the untyped case and print as an asterisk.
    if (parser_->verbose_) text_ += t ? Utf8StringCopy(formatTraitsName(parser_->core_, t)).c_str() : "*";
    return *this;
  }

 private:
  AbcParser* parser_;
  std::string text_;
};

std::string AbcParser::nameText(uint32_t index) {
  if (!verbose_) return {};
  // Index 0 is the any name. An index out of range prints the same way, so the dump raises no
  // error of its own.
  if (index == 0 || index >= pool_->multinameCount_) return "*";
  Multiname m;
  pool_->multinameAt(index, m);
  StringBuilder sb(core_);
  m.print(sb, MultinameForm::Full);
  return Utf8StringCopy(sb.toString()).c_str();
}

uint8_t AbcParser::readByte() {
  // corrupt throws, so the read below is reached only with a byte left.
  if (pos_ >= end_) corrupt();
  return *pos_++;
}

uint32_t AbcParser::readU30() {
  uint32_t v = readU32();
  // The encoding can carry 32 bits, but counts and indices may use only the low 30: 0x3FFFFFFF is
  // the largest accepted.
  if (v & 0xC0000000u) corrupt();
  return v;
}

uint32_t AbcParser::readU32() {
  uint32_t v = 0;
  if (!readAbcVarint(pos_, end_, &v)) corrupt();
  return v;
}

double AbcParser::readD64() {
  // Comparing the remaining length avoids forming a pointer past the end of the block.
  if (end_ - pos_ < 8) corrupt();
  double d;
  // The position in the block need not be aligned for a double, so the bytes are copied rather
  // than read through a cast pointer.
  std::memcpy(&d, pos_, 8);
  pos_ += 8;
  return d;
}

float AbcParser::readF32() {
  if (end_ - pos_ < 4) corrupt();
  float f;
  std::memcpy(&f, pos_, 4);
  pos_ += 4;
  return f;
}

void AbcParser::checkCount(uint32_t count) {
  // An entry takes at least one byte, so a count above the bytes left must be wrong. Callers test
  // it before allocating, which keeps a tiny block from asking for huge arrays.
  if (count > static_cast<size_t>(end_ - pos_)) corrupt();
}

// The sections carry no offsets, so each step must leave the read position exactly where the next
// begins. Later sections also index earlier ones, and the order cannot change.
AbcPool* AbcParser::parse() {
  // 1. The pool.
  version_ = static_cast<uint32_t>(start_[0]) | static_cast<uint32_t>(start_[1]) << 8 |
             static_cast<uint32_t>(start_[2]) << 16 | static_cast<uint32_t>(start_[3]) << 24;
  pool_ = new (core_->gc(), ExactTrace) AbcPool(core_, start_, static_cast<uint32_t>(end_ - start_), apiVersion_);
  if (domain_) pool_->storeRef(&pool_->domain_, domain_);
  // Marks a pool with native code. It changes how namespaces get their version and lets classes
  // extend Function.
  pool_->libraryPool_ = linkage_ && linkage_->hasNatives();
  pool_->aotInfo_ = linkage_ ? linkage_->record() : nullptr;
  pool_->verboseBits_ = core_->verboseFlags();
  verbose_ = core_->isVerbose(kVerboseParse);
  // The version word was checked by parseAbcBlock, which also guarantees that these four bytes
  // exist.
  pos_ = start_ + 4;
  // 2-6. The constant pools.
  parseIntegers();
  parseDoubles();
  parseFloats();
  parseStrings();
  parseNamespaces();
  parseNamespaceSets();
  parseMultinames();
  // 7. The definitions.
  parseMethodInfos();
  // Metadata precedes the types because parseTraits looks up metadata names. Instances, classes,
  // scripts and bodies then each use what the step before them stored.
  parseMetadata();
  parseInstances();
  parseClasses();
  parseScripts();
  parseBodies();
  return pool_;
}

void AbcParser::parseIntegers() {
  uint32_t n = readU30();
  checkCount(n);
  // The stored count includes entry 0, which has no bytes in the block. A count of 3 is followed
  // by entries 1 and 2, while 0 and 1 are followed by none; the array has at least one entry
  // either way.
  uint32_t count = n ? n : 1;
  pool_->ints_ = allocArray<int32_t>(pool_, count);
  pool_->intCount_ = count;
  const uint8_t* section = pos_;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t offset = static_cast<uint32_t>(pos_ - section);
    // Pool integers use all 32 bits, so they are read without the 30-bit limit. 0xFFFFFFFF becomes
    // -1.
    pool_->ints_[i] = static_cast<int32_t>(readU32());
    Line(this) << "    " << offset << ":cpool_int[" << i << "]=int " << pool_->ints_[i];
  }
  // The unsigned pool follows directly, with a count and an implied entry 0 of its own.
  n = readU30();
  checkCount(n);
  count = n ? n : 1;
  pool_->uints_ = allocArray<uint32_t>(pool_, count);
  pool_->uintCount_ = count;
  section = pos_;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t offset = static_cast<uint32_t>(pos_ - section);
    pool_->uints_[i] = readU32();
    Line(this) << "    " << offset << ":cpool_uint[" << i << "]=uint " << pool_->uints_[i];
  }
}

void AbcParser::parseDoubles() {
  uint32_t n = readU30();
  checkCount(n);
  uint32_t count = n ? n : 1;
  pool_->doubles_ = allocArray<ScriptValue>(pool_, count);
  pool_->doubleCount_ = count;
  const uint8_t* section = pos_;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t offset = static_cast<uint32_t>(pos_ - section);
    double d = readD64();
    Line(this) << "    " << offset << ":cpool_double[" << i << "]=double " << d;
    ScriptValue v = newDoubleValue(core_, d);
    // storeRef takes only the pointer inside the value. The plain assignment must come after it,
    // so that the slot ends up with the whole ScriptValue.
    pool_->storeRef(&pool_->doubles_[i], valuePointer(v));
    pool_->doubles_[i] = v;
  }
  // Entry 0 has no bytes in the block and stands for NaN.
  ScriptValue nan = core_->nanValue();
  pool_->storeRef(&pool_->doubles_[0], valuePointer(nan));
  pool_->doubles_[0] = nan;
}

void AbcParser::parseFloats() {
  // Only blocks of 47.16 and later have the float pool.
  if (version_ < kAbcVersion47_16) return;
  uint32_t n = readU30();
  checkCount(n);
  uint32_t count = n ? n : 1;
  pool_->floats_ = allocArray<ScriptValue>(pool_, count);
  pool_->floatCount_ = count;
  const uint8_t* section = pos_;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t offset = static_cast<uint32_t>(pos_ - section);
    float f = readF32();
    Line(this) << "    " << offset << ":cpool_float[" << i << "]=float " << static_cast<double>(f);
    ScriptValue v = newFloatValue(core_->gc(), f);
    pool_->storeRef(&pool_->floats_[i], valuePointer(v));
    pool_->floats_[i] = v;
  }
  // Entry 0 is NaN here too, as a float value.
  ScriptValue nan = newFloatValue(core_->gc(), std::numeric_limits<float>::quiet_NaN());
  pool_->storeRef(&pool_->floats_[0], valuePointer(nan));
  pool_->floats_[0] = nan;
}

void AbcParser::parseStrings() {
  uint32_t n = readU30();
  checkCount(n);
  uint32_t count = n ? n : 1;
  pool_->strings_ = allocArray<uintptr_t>(pool_, count);
  pool_->stringCount_ = count;
  // Entry 0 is the empty string, a real object from the start, unlike the entries below.
  pool_->storeCounted(&pool_->strings_[0], core_->emptyString());
  const uint8_t* sectionStart = pos_;
  // Entries hold places in the block until they are first read. An error
  // raised before the section ends may collect: the range must already
  // mark those entries as places, not objects to mark.
  pool_->stringsBegin_ = sectionStart;
  // The true end is not known yet, so the range runs to the end of the block until the loop has
  // finished.
  pool_->stringsEnd_ = end_;
  for (uint32_t i = 1; i < n; ++i) {
    // Points at the length prefix, not at the characters, so the string can later be read from
    // this place alone.
    const uint8_t* entry = pos_;
    uint32_t length = readU30();
    // The bytes must end strictly before the block does.
    if (pos_ >= end_ || length >= static_cast<size_t>(end_ - pos_)) {
      // The range is withdrawn, so raw places left in the array could pass for objects. They are
      // zeroed before the error is raised; entry 0 is a real string and stays.
      pool_->stringsBegin_ = pool_->stringsEnd_ = nullptr;
      std::memset(pool_->strings_ + 1, 0, sizeof(uintptr_t) * (count - 1));
      corrupt();
    }
    pool_->strings_[i] = reinterpret_cast<uintptr_t>(entry);
    {
      Line line(this);
      line << "    " << static_cast<uint32_t>(entry - sectionStart) << ":cpool_string[" << i << "]=utf8 ";
      line.raw(pos_, length);
    }
    pos_ += length;
  }
  pool_->stringsBegin_ = sectionStart;
  // Narrows the range to the bytes the entries really cover.
  pool_->stringsEnd_ = pos_;
}

void AbcParser::parseNamespaces() {
  uint32_t n = readU30();
  checkCount(n);
  uint32_t count = n ? n : 1;
  pool_->namespaces_ = allocArray<Namespace*>(pool_, count);
  pool_->namespaceCount_ = count;
  const uint8_t* section = pos_;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t offset = static_cast<uint32_t>(pos_ - section);
    uint8_t kindByte = readByte();
    uint32_t nameIndex = readU30();
    NamespaceKind kind;
    // The kind is tested before the name index, so an entry wrong in both reports its kind.
    if (!namespaceKindOf(kindByte, &kind)) fail(ErrorId::CpoolEntryWrongType, decimal(i));
    if (nameIndex >= pool_->stringCount_)
      fail(ErrorId::CpoolIndexOutOfRange, decimal(nameIndex), decimal(pool_->stringCount_));
    Namespace* ns = nullptr;
    if (kind == NamespaceKind::Private) {
      // Never shared: every private entry is a namespace of its own.
      String* uri = nameIndex ? pool_->stringAt(nameIndex) : core_->emptyString();
      ns = Namespace::create(core_->gc(), kNullStringValue, uri, NamespaceKind::Private, 0);
    } else if (nameIndex) {
      String* uri = pool_->stringAt(nameIndex);
      int32_t mark = -1;
      // May replace the name and set the mark, so the code below must use uri as it stands after
      // this call.
      bool marked = core_->splitVersionedName(&uri, &mark);
      int32_t apiIndex;
      // In a library pool a marked name keeps its mark. An unmarked public name the core lists as
      // versioned gets the highest version, and the rest get 0.
      if (pool_->libraryPool_) {
        apiIndex = (isPublicKind(kindByte) && !marked && core_->isVersionedUri(uri)) ? kApiMaxVersion
                                                                                      : (marked ? mark : 0);
      } else {
        // In other pools public names take the version the block was loaded with, whatever their
        // mark says.
        apiIndex = isPublicKind(kindByte) ? apiVersion_ : (marked ? mark : 0);
      }
      // An index outside the range is raised to the highest version, negative ones included.
      if (apiIndex < 0 || apiIndex > kApiMaxVersion) apiIndex = kApiMaxVersion;
      ns = core_->uniqueNamespace(core_->makeNamespace(uri, static_cast<uint32_t>(kind), apiIndex));
    } else {
      // A nameless entry of a shared kind gets the undefined value as its name, not the empty
      // string that a private one gets.
      ns = core_->uniqueNamespace(core_->namespaceFromValue(kUndefinedValue, static_cast<uint32_t>(kind)));
    }
    pool_->storeCounted(&pool_->namespaces_[i], ns);
    Line(this) << "    " << offset << ":cpool_ns[" << i << "]=" << constantKindName(kindByte) << " "
               << static_cast<const Namespace*>(ns);
  }
}

void AbcParser::parseNamespaceSets() {
  uint32_t n = readU30();
  checkCount(n);
  uint32_t count = n ? n : 1;
  pool_->namespaceSets_ = allocArray<NamespaceSet*>(pool_, count);
  pool_->namespaceSetCount_ = count;
  const uint8_t* section = pos_;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t offset = static_cast<uint32_t>(pos_ - section);
    uint32_t size = readU30();
    // Checked before the set is allocated, since its size comes straight from the block.
    checkCount(size);
    NamespaceSet* set = NamespaceSet::create(core_->gc(), size);
    // The set goes into the pool before it is filled, so the collector can already reach it while
    // the loop runs.
    pool_->storeRef(&pool_->namespaceSets_[i], set);
    for (uint32_t j = 0; j < size; ++j) {
      uint32_t nsIndex = readU30();
      // Entry 0 names no namespace, so it is refused with its own error rather than as out of
      // range.
      if (nsIndex == 0) fail(ErrorId::IllegalNamespaceValue);
      if (nsIndex >= pool_->namespaceCount_)
        fail(ErrorId::CpoolIndexOutOfRange, decimal(nsIndex), decimal(pool_->namespaceCount_));
      set->setNamespaceAt(j, pool_->namespaces_[nsIndex]);
    }
    Line(this) << "    " << offset << ":cpool_ns_set[" << i << "]=namespaceset " << static_cast<const NamespaceSet*>(set);
  }
}

void AbcParser::parseMultinames() {
  uint32_t n = readU30();
  checkCount(n);
  uint32_t count = n ? n : 1;
  pool_->multinameOffsets_ = allocArray<uint32_t>(pool_, count);
  pool_->multinameCount_ = count;
  for (uint32_t i = 1; i < n; ++i) {
    // Only the place of each name is kept; multinameAt decodes it when asked. The checks are
    // therefore made once, here.
    pool_->multinameOffsets_[i] = static_cast<uint32_t>(pos_ - pool_->dataOrigin());
    checkMultiname(i);
  }
  // Has to wait for all offsets, since a type name may refer to a later entry.
  checkTypeNames();
  // Dumped in a second pass because printing a type name needs the entries it refers to.
  for (uint32_t i = 1; verbose_ && i < n; ++i) {
    Line(this) << "    " << pool_->multinameOffsets_[i] << ":cpool_mn[" << i
               << "]=" << constantKindName(*pool_->multinamePosition(i)) << " " << nameText(i);
  }
}

// Reads exactly one record, so that the next offset is right. An unknown kind has no known length
// and has to end the parse.
void AbcParser::checkMultiname(uint32_t index) {
  uint8_t kind = readByte();
  auto nameIndex = [&] {
    uint32_t v = readU30();
    // Index 0 is allowed and leaves the name open.
    if (v && v >= pool_->stringCount_) fail(ErrorId::CpoolIndexOutOfRange, decimal(v), decimal(pool_->stringCount_));
  };
  auto setIndex = [&] {
    uint32_t v = readU30();
    // A set must be given, so 0 is refused here, unlike for names and single namespaces.
    if (v == 0 || v >= pool_->namespaceSetCount_)
      fail(ErrorId::CpoolIndexOutOfRange, decimal(v), decimal(pool_->namespaceSetCount_));
  };
  switch (kind) {
    // The kinds come in pairs with one layout, a plain form and its attribute form.
    case 0x07:
    case 0x0D: {
      uint32_t ns = readU30();
      if (ns && ns >= pool_->namespaceCount_)
        fail(ErrorId::CpoolIndexOutOfRange, decimal(ns), decimal(pool_->namespaceCount_));
      nameIndex();
      return;
    }
    case 0x0F:
    case 0x10:
      nameIndex();
      return;
    // Name and namespace both come at run time, so there is nothing more to read.
    case 0x11:
    case 0x12:
      return;
    case 0x09:
    case 0x0E:
      nameIndex();
      setIndex();
      return;
    case 0x1B:
    case 0x1C:
      setIndex();
      return;
    // A type name has a base, a parameter count that must be 1, and the parameter. The base may
    // not be 0; the parameter may be. Both are compared only with the count, so later entries are
    // accepted.
    case 0x1D: {
      uint32_t count = pool_->multinameCount_;
      uint32_t base = readU30();
      if (base == 0 || base >= count) fail(ErrorId::CpoolIndexOutOfRange, decimal(base), decimal(count));
      uint32_t params = readU30();
      if (params != 1) corrupt();
      uint32_t param = readU30();
      if (param >= count) fail(ErrorId::CpoolIndexOutOfRange, decimal(param), decimal(count));
      return;
    }
    default:
      fail(ErrorId::CpoolEntryWrongType, decimal(index));
  }
}

void AbcParser::checkTypeNames() {
  uint32_t count = pool_->multinameCount_;
  auto kindOf = [&](uint32_t i) { return *pool_->multinamePosition(i); };
  auto fieldsOf = [&](uint32_t i, uint32_t* base, uint32_t* param) {
    const uint8_t* p = pool_->multinamePosition(i) + 1;
    // Borrows the read position to decode an entry again. checkMultiname has read these same
    // fields already, so the reads cannot run off the block.
    const uint8_t* saved = pos_;
    pos_ = p;
    *base = readU30();
    (void)readU30();
    *param = readU30();
    pos_ = saved;
  };
  // One bit per entry, rounded up to whole words: 65 entries take two.
  std::vector<uint64_t> visited((count + 63) / 64);
  for (uint32_t i = 1; i < count; ++i) {
    if (kindOf(i) != 0x1D) continue;
    uint32_t base, param;
    fieldsOf(i, &base, &param);
    // A type application of a type application is refused.
    if (kindOf(base) == 0x1D) corrupt();
    // Follow the parameters while they are type applications; a revisit is a cycle.
    std::fill(visited.begin(), visited.end(), 0);
    visited[i / 64] |= uint64_t{1} << (i % 64);
    uint32_t at = param;
    // If entry 5 has parameter 7 and entry 7 has parameter 5, the walk goes 7, then 5, finds 5
    // marked and stops. Resolving such a name would not end.
    while (at != 0 && kindOf(at) == 0x1D) {
      uint64_t bit = uint64_t{1} << (at % 64);
      if (visited[at / 64] & bit) corrupt();
      visited[at / 64] |= bit;
      uint32_t b, p;
      fieldsOf(at, &b, &p);
      at = p;
    }
  }
}

uint32_t AbcParser::readMultinameIndex() {
  uint32_t v = readU30();
  // Index 0 passes; each caller decides whether it means any type or nothing at all.
  if (v && v >= pool_->multinameCount_)
    fail(ErrorId::CpoolIndexOutOfRange, decimal(v), decimal(pool_->multinameCount_));
  return v;
}

Traits* AbcParser::resolveType(uint32_t index, bool voidAllowed) {
  return pool_->resolveTypeName(index, toplevel_, voidAllowed);
}

void AbcParser::parseMethodInfos() {
  uint32_t count = readU30();
  verbose("method_count=", count);
  // One slot is kept even for a block without methods. It stays null, and methodAt reports it as
  // not defined.
  uint32_t n = count ? count : 1;
  checkCount(n);
  pool_->methods_ = allocArray<MethodInfo*>(pool_, n);
  // Holds a string index from the method record at first. If a trait names the method, parseTraits
  // replaces it with the negated multiname index.
  pool_->methodNames_ = allocArray<int32_t>(pool_, n);
  pool_->methodCount_ = n;
  // Made only under a debugger. parseBodies tests the array itself to decide whether to build
  // records.
  if (core_->debugger()) pool_->debugRecords_ = allocArray<MethodDebugRecord*>(pool_, n);
  GC* gc = core_->gc();
  const uint8_t* sectionStart = pos_;
  for (uint32_t i = 0; i < count; ++i) {
    // 1. The signature.
    const uint8_t* record = pos_;
    Line(this) << "    " << static_cast<uint32_t>(record - sectionStart) << ":method[" << i << "]";
    uint32_t paramCount = readU30();
    uint32_t returnIndex = readMultinameIndex();
    Line(this) << "        returnType=" << nameText(returnIndex);
    Line(this) << "        param_count=" << paramCount;
    for (uint32_t p = 0; p < paramCount; ++p) {
      // The types are only range-checked here, not resolved, since the block's own types do not
      // exist yet. The method gets the record's position instead.
      uint32_t type = readMultinameIndex();
      Line(this) << "            paramType[" << (p + 1) << "]=" << nameText(type);
    }
    uint32_t nameIndex = readU30();
    if (nameIndex >= pool_->stringCount_)
      fail(ErrorId::CpoolIndexOutOfRange, decimal(nameIndex), decimal(pool_->stringCount_));
    uint8_t flags = readByte();
    {
      Line line(this);
      line << "        name_index=" << nameIndex;
      if (nameIndex && verbose_) line << " \"" << pool_->stringAt(nameIndex) << "\"";
      line << "\n        flags=" << static_cast<uint32_t>(flags);
    }
    // 2. A native method takes its record from the linkage.
    const NativeMethodInfo* native = nullptr;
    // Only a block with a linkage can supply native code, so the flag in plain loaded code is an
    // error.
    if (flags & kMethodFlagNative) {
      native = linkage_ ? linkage_->nativeMethod(i) : nullptr;
      if (!native) fail(ErrorId::NativeInLoadedCode);
    }
    // 3. Compiled code for everything else the record has a function for.
    CompiledEntry compiled;
    void* function = nullptr;
    bool isCompiled = false;
    // A native record takes precedence. Without a linkage there is neither kind of code, and the
    // method waits for its body.
    if (!native && linkage_) {
      Multiname returnName;
      if (returnIndex) pool_->multinameAt(returnIndex, returnName);
      // The return name is passed as null for index 0, where the record gives no type.
      isCompiled = linkage_->compiledEntry(&compiled, &function, returnIndex ? &returnName : nullptr, i);
    }
    // 4. Optional parameters.
    uint32_t optionCount = 0;
    if (flags & kMethodFlagHasOptional) {
      optionCount = readU30();
      // The flag promises at least one option, and there cannot be more options than parameters.
      if (optionCount == 0 || optionCount > paramCount) corrupt();
    }
    // 5. The method; binding runs inside create. A compiled method is bound
    //    with a record {no function, the bridge}; its code is stored after.
    NativeMethodInfo compiledRecord{};
    // One of three things: the native record, the temporary record for a compiled method, or null
    // for byte code.
    const void* description = native;
    if (isCompiled) {
      compiledRecord.genericEntry = compiled.genericEntry;
      compiledRecord.methodIndex = static_cast<int32_t>(i);
      description = &compiledRecord;
    }
    MethodInfo* m = MethodInfo::create(gc, static_cast<int32_t>(i), pool_, record, flags, description);
    pool_->storeRef(&pool_->methods_[i], m);
    if (native) {
      m->setGenericEntry(native->genericEntry);
      // Binding inside create may already have set a native form, which must not be overwritten.
      if (!m->hasExtraFlag(kMethodNativeFormPreset)) m->setNativeEntry(native->implementation);
      m->setExtraFlags(kMethodNativeBound);
    }
    // A getter of the block's own code that only returns a field (the record marks only getters): reads
    // of the property through its getter binding may read the field.
    if (native || isCompiled) m->setFieldReader(linkage_->fieldReader(i));
    // 6. A compiled method expects no body and runs through its native form.
    if (isCompiled) {
      // With this flag gone, parseBodies reads past a body for the method without attaching it.
      m->clearFlags(kMethodAbcNonNative);
      m->setFlags(kMethodNative);
      m->setExtraFlags(kMethodNativeFormPreset | kMethodNativeBound);
      m->setGenericEntry(compiled.genericEntry);
      m->setNativeEntry(NativeFormEntry{function, 0});
      if (linkage_->hasRecordMark(i)) m->setExtraFlags(kMethodAotMarked);
    }
    // 7. The method's name for display.
    pool_->methodNames_[i] = static_cast<int32_t>(nameIndex);
    // 8. Option values.
    for (uint32_t o = 0; o < optionCount; ++o) {
      (void)readU30();
      (void)readByte();
    }
    // 9. Parameter names are not kept.
    if (flags & kMethodFlagHasParamNames) {
      // Read only to bring the position to the next record.
      for (uint32_t p = 0; p < paramCount; ++p) (void)readU30();
    }
  }
}

void AbcParser::parseMetadata() {
  uint32_t count = readU30();
  verbose("metadata_count=", count);
  checkCount(count);
  pool_->metadataPositions_ = allocArray<const uint8_t*>(pool_, count);
  pool_->metadataCount_ = count;
  // Kept by the parser for the later steps: parseTraits compares these names with the ones the
  // core knows.
  metadataNames_.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    // Remembers the start of the entry, so that applyExecPolicy can return to its items later.
    pool_->metadataPositions_[i] = pos_;
    uint32_t nameIndex = readU30();
    if (nameIndex >= pool_->stringCount_)
      fail(ErrorId::CpoolIndexOutOfRange, decimal(nameIndex), decimal(pool_->stringCount_));
    // An entry with name index 0 gets null, which parseTraits tests for before comparing.
    metadataNames_[i] = nameIndex ? pool_->stringAt(nameIndex) : nullptr;
    uint32_t items = readU30();
    checkCount(items);
    Line line(this);
    line << "    " << metadataNames_[i];
    if (items) line << "(";
    for (uint32_t k = 0; k < items; ++k) {
      uint32_t key = readU30();
      uint32_t value = readU30();
      line << (k ? " " : "") << key << "," << value;
    }
    if (items) line << ")";
  }
}

void AbcParser::readQName(Multiname& out, Namespace** ns) {
  uint32_t index = readU30();
  pool_->resolveQName(index, out, toplevel_);
  // Of a name with a namespace set only the first namespace counts.
  Namespace* first = out.isNamespaceSet() ? (out.namespaceSet() ? out.namespaceSet()->namespaceAt(0) : nullptr)
                                          : out.singleNamespace();
  if (!first) fail(ErrorId::IllegalNamespaceValue);
  *ns = first;
}

MethodInfo* AbcParser::methodAt(uint32_t index) {
  // The count is at least 1, so index 0 of a block without methods passes here and is caught by
  // the null test below.
  if (index >= pool_->methodCount_) fail(ErrorId::MethodInfoExceedsCount, decimal(index), decimal(pool_->methodCount_));
  MethodInfo* m = pool_->methods_[index];
  if (!m) fail(ErrorId::MethodInfoBeforeDefinition, decimal(index));
  return m;
}

// The root type belongs to the core when its services are installed, otherwise to this pool.
// setRootTraits makes the same choice, so both look in one place.
Traits* AbcParser::rootTraits() {
  const AbcCoreServices* s = abcCoreServices();
  if (s && s->rootTraits) return s->rootTraits(core_);
  return pool_->localRoot_;
}

void AbcParser::setRootTraits(Traits* t) {
  const AbcCoreServices* s = abcCoreServices();
  if (s && s->setRootTraits) {
    s->setRootTraits(core_, t);
  } else {
    pool_->storeRef(&pool_->localRoot_, t);
  }
}

// Finds the type that class objects extend. It searches the parsed instances as a fallback, so it
// may run only after parseInstances. Null leaves the class traits without a base.
Traits* AbcParser::classClassTraits() {
  const AbcCoreServices* s = abcCoreServices();
  BuiltinTraits* b = (s && s->builtinTraits) ? s->builtinTraits(core_) : nullptr;
  if (b && b->class_itraits) return b->class_itraits;
  // The builtin block itself: its own Class type.
  for (Traits* t : instances_) {
    if (t && t->builtinType() == BuiltinType::Class) return t;
    // Names are compared by pointer, which is why the searched name is interned first.
    if (t && t->name() && t->ns() && t->ns()->isPublic() && t->name() == core_->internLatin1Chars("Class")) return t;
  }
  return nullptr;
}

void AbcParser::parseInstances() {
  classCount_ = readU30();
  verbose("class_count=", classCount_);
  checkCount(classCount_);
  uint32_t count = classCount_;
  pool_->classTraits_ = allocArray<Traits*>(pool_, count);
  pool_->instanceTraits_ = allocArray<Traits*>(pool_, count);
  pool_->nativeCreators_ = allocArray<NativeClassCreator>(pool_, count);
  pool_->classCount_ = count;
  // Filled in step with the pool's array; parseClasses uses it to find the instance type of each
  // class.
  instances_.assign(count, nullptr);
  const uint8_t* sectionStart = pos_;
  for (uint32_t i = 0; i < count; ++i) {
    // 1. The name.
    const uint8_t* record = pos_;
    std::vector<Traits*> interfaces;
    Multiname name;
    Namespace* ns = nullptr;
    readQName(name, &ns);
    // 2. The base.
    uint32_t baseIndex = readMultinameIndex();
    // Index 0 means no base. Types later in this block have no Traits yet, so a base from the same
    // block must come before its subclass.
    Traits* base = baseIndex ? resolveType(baseIndex, false) : nullptr;
    if (base) {
      // Final types and Class cannot be extended by any block, Function only by a library pool.
      bool refused = base->isFinal() || base->builtinType() == BuiltinType::Class ||
                     (base->builtinType() == BuiltinType::Function && !pool_->libraryPool_);
      if (refused) {
        if (verbose_) {
          Line(this) << Utf8StringCopy(formatMultiname(core_, &name)).c_str() << " can't extend final class " << base;
        }
        fail(ErrorId::ExtendsFinalClass, formatMultiname(core_, &name));
      }
      if (base->isInterface())
        fail(ErrorId::CannotExtend, formatMultiname(core_, &name), formatTraitsName(core_, base));
    }
    // 3. Flags, protected namespace, interfaces, initialiser.
    uint8_t flags = readByte();
    Namespace* protectedNs = nullptr;
    // The namespace index is in the record only when this flag is set. Reading it otherwise would
    // shift every field after it.
    if (flags & 0x08) {
      uint32_t nsIndex = readU30();
      if (nsIndex >= pool_->namespaceCount_)
        fail(ErrorId::CpoolIndexOutOfRange, decimal(nsIndex), decimal(pool_->namespaceCount_));
      protectedNs = nsIndex ? pool_->namespaces_[nsIndex] : nullptr;
    }
    uint32_t interfaceCount = readU30();
    if (interfaceCount > 0x0FFFFFFFu) corrupt();
    checkCount(interfaceCount);
    for (uint32_t k = 0; k < interfaceCount; ++k) {
      uint32_t ifaceIndex = readMultinameIndex();
      Traits* iface = ifaceIndex ? resolveType(ifaceIndex, false) : nullptr;
      // Index 0, an unresolved type and a class are refused alike. The error then needs the name
      // decoded from the index, as there may be no Traits to ask.
      if (!iface || !iface->isInterface()) {
        Multiname ifaceName;
        if (ifaceIndex) pool_->multinameAt(ifaceIndex, ifaceName);
        fail(ErrorId::CannotImplement, formatMultiname(core_, &name), formatMultiname(core_, &ifaceName));
      }
      // The list serves the dump below; parseTraits does not receive it.
      interfaces.push_back(iface);
    }
    uint32_t initIndex = readU30();
    {
      Line line(this);
      line << "    " << static_cast<uint32_t>(record - sectionStart) << ":instance[" << i << "] "
           << (verbose_ ? std::string(Utf8StringCopy(formatMultiname(core_, &name)).c_str()) : std::string());
      if (base) line << " extends " << base;
      line << " interface_count=" << interfaceCount << " iinit_index=" << initIndex;
    }
    // Looked up after the dump line, so that a bad index is still shown.
    MethodInfo* init = methodAt(initIndex);
    // 4. The instance shape: the native class's, else the nearest native base's.
    const NativeClassInfo* nativeClass = linkage_ ? linkage_->nativeClass(i) : nullptr;
    uint16_t nativeSize = kScriptObjectNativeSize;
    uint16_t slotsStart = 0;
    if (nativeClass && nativeClass->instanceNativeSize) {
      nativeSize = nativeClass->instanceNativeSize;
      slotsStart = nativeClass->instanceSlotsStart;
    } else {
      // A script class under a native one must keep room for the inherited native part. The
      // nearest base larger than a plain object gives that size; a class without one uses the
      // plain size.
      for (Traits* b = base; b; b = b->base()) {
        if (b->nativePartSize() > kScriptObjectNativeSize) {
          nativeSize = b->nativePartSize();
          break;
        }
      }
    }
    // 5. The traits.
    TraitsKind kind = (flags & 0x04) ? TraitsKind::Interface : TraitsKind::Instance;
    // The trait table follows the initialiser index directly, so this call must come at this point
    // of the record. Flag 0x02 makes the type final.
    Traits* t = parseTraits(nativeSize, slotsStart, base, ns, name.name(), nullptr, record, kind, protectedNs,
                            (flags & 0x02) != 0);
    for (uint32_t k = 0; k < interfaces.size(); ++k) {
      Line(this) << "        interface[" << k << "]=" << interfaces[k];
    }
    // 6. The core's root class.
    if (!base && kind == TraitsKind::Instance && !rootTraits()) {
      setRootTraits(t);
      t->setBuiltinType(BuiltinType::Object);
    }
    // 7. Sealed classes have no dynamic properties.
    t->setFlag(kTraitsDynamic, (flags & 0x01) == 0);
    // 8. The initialiser, then registration with the pool.
    if (!init->bindToTraits(t))
      fail(ErrorId::FunctionAlreadyBound, formatMethodName(core_, init), formatTraitsName(core_, t));
    t->setInitializer(init);
    // The pool holds the new type for the collector; the list is for this parse.
    pool_->storeRef(&pool_->instanceTraits_[i], t);
    instances_[i] = t;
    if (domain_) {
      DomainManager::addPoolTraits(pool_, name.name(), ns, t);
    } else if (!pool_->poolTraits(name.name(), ns)) {
      pool_->namedTraits_->put(name.name(), ns, reinterpret_cast<uintptr_t>(t));
    }
  }
}

void AbcParser::parseClasses() {
  Traits* classBase = classClassTraits();
  const uint8_t* sectionStart = pos_;
  for (uint32_t i = 0; i < classCount_; ++i) {
    // 1. The class initialiser.
    const uint8_t* record = pos_;
    // Class records have no name or count of their own: record i belongs to instance i, and there
    // are classCount_ of them.
    uint32_t initIndex = readU30();
    Traits* itraits = instances_[i];
    Line(this) << "    " << static_cast<uint32_t>(record - sectionStart) << ":class[" << i << "] "
               << (itraits->ns() ? itraits->ns()->uri() : nullptr) << "::" << itraits->name()
               << " cinit_index=" << initIndex;
    MethodInfo* init = methodAt(initIndex);
    // 2. The class object's shape and creator.
    const NativeClassInfo* nativeClass = linkage_ ? linkage_->nativeClass(i) : nullptr;
    bool native = nativeClass && nativeClass->classNativeSize != 0;
    uint16_t nativeSize = native ? nativeClass->classNativeSize : 48;
    uint16_t slotsStart = native ? nativeClass->classSlotsStart : 48;
    // 3. The class traits, named after the instance type with "$".
    String* name = core_->internString(core_->joinStrings(itraits->name(), core_->internLatin1Chars("$")));
    // Class traits are final and share the protected namespace of the instance type. They take the
    // class base found above, not the superclass's class traits.
    Traits* ct = parseTraits(nativeSize, slotsStart, classBase, itraits->ns(), name, nullptr, record,
                             TraitsKind::Class, itraits->protectedNamespace(), true);
    // 4. Native flags, the initialiser and the link to the instance type.
    if (native) {
      if (nativeClass->creator) {
        // The creator is stored under the class index, while the traits get one common function
        // for all native classes.
        pool_->nativeCreators_[i] = nativeClass->creator;
        ct->setClassCreator(&AbcPool::createNativeClass);
      }
      uint8_t cf = nativeClass->classFlags;
      ct->setFlag(kTraitsNativeFlag5, (cf & 1) != 0);
      // These two bits are only switched on; a clear bit leaves the flag as it was.
      if (cf & 2) ct->setFlag(1u << 6, true);
      if (cf & 4) ct->setFlag(1u << 7, true);
      // These describe the instance type, but they come in the same native record and are set
      // here.
      if (nativeClass->instanceNoForeignSubclass & 1) itraits->setFlag(kTraitsNoForeignSubclass, true);
      if (nativeClass->instanceFlag8) itraits->setFlag(kTraitsNativeFlag8, true);
    }
    if (!init->bindToTraits(ct))
      fail(ErrorId::FunctionAlreadyBound, formatMethodName(core_, init), formatTraitsName(core_, ct));
    ct->setInitializer(init);
    ct->setInstanceTraits(itraits);
    // Class objects accept new properties even though their traits are final.
    ct->setFlag(kTraitsDynamic, true);
    init->setFlags(kMethodInitializer);
    // Stored last. A non-null entry tells parseTraits that the class is defined, so a class trait
    // naming this class or a later one is refused until then.
    pool_->storeRef(&pool_->classTraits_[i], ct);
  }
}

void AbcParser::parseScripts() {
  uint32_t count = readU30();
  verbose("script_count=", count);
  // A block without scripts keeps no script array at all.
  if (count == 0) return;
  checkCount(count);
  pool_->scripts_ = allocArray<Traits*>(pool_, count);
  pool_->scriptCount_ = count;
  const uint8_t* sectionStart = pos_;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = pos_;
    uint32_t initIndex = readU30();
    Line(this) << "    " << static_cast<uint32_t>(record - sectionStart) << ":script[" << i << "]"
               << " init_index=" << initIndex;
    MethodInfo* init = methodAt(initIndex);
    // Tested before parseTraits, which registers the script's definitions under this initialiser.
    // A method already in use must not get that far.
    if (init->declarerWord()) fail(ErrorId::FunctionAlreadyBound, formatMethodName(core_, init), nullptr);
    // Describes the script's global object, which extends the root type. Passing init makes
    // parseTraits register each definition, so that a name can be traced to the script that makes
    // it.
    Traits* st = parseTraits(kScriptObjectNativeSize, kScriptObjectNativeSize, rootTraits(), pool_->publicNamespace(),
                             core_->globalStr, init, record, TraitsKind::Script, nullptr, true);
    st->setFlag(kTraitsDynamic, true);
    if (!init->bindToTraits(st))
      fail(ErrorId::FunctionAlreadyBound, formatMethodName(core_, init), formatTraitsName(core_, st));
    st->setInitializer(init);
    init->setFlags(kMethodInitializer);
    pool_->storeRef(&pool_->scripts_[i], st);
  }
}

void AbcParser::parseBodies() {
  uint32_t count = readU30();
  verbose("bodies_count=", count);
  checkCount(count);
  const uint8_t* sectionStart = pos_;
  for (uint32_t b = 0; b < count; ++b) {
    // 1. The header and the code.
    const uint8_t* record = pos_;
    uint32_t methodIndex = readU30();
    MethodInfo* m = methodAt(methodIndex);
    // The body starts after the method index, at max_stack; this is the place stored in the method
    // below.
    const uint8_t* body = pos_;
    uint32_t maxStack = readU30();
    uint32_t localCount = readU30();
    uint32_t initScope = readU30();
    uint32_t maxScope = readU30();
    uint32_t codeLength = readU30();
    // The code must end strictly before the block, since the exception count still has to follow
    // it.
    if (pos_ >= end_ || codeLength >= static_cast<size_t>(end_ - pos_)) corrupt();
    // The instructions are passed over here without being looked at.
    pos_ += codeLength;
    // 2. The exception table.
    uint32_t exceptions = readU30();
    checkCount(exceptions);
    Line(this) << "    " << static_cast<uint32_t>(record - sectionStart) << ":method[" << methodIndex
               << "] max_stack=" << maxStack << " local_count=" << localCount << " init_scope_depth=" << initScope
               << " max_scope_depth=" << maxScope << " code_length=" << codeLength
               << " exception_count=" << exceptions;
    if (exceptions) m->setFlags(kMethodHasExceptions);
    for (uint32_t e = 0; e < exceptions; ++e) {
      uint32_t from = readU30();
      uint32_t to = readU30();
      uint32_t target = readU30();
      uint32_t type = readMultinameIndex();
      // The result is dropped; only the resolving matters at this point.
      if (type) (void)resolveType(type, false);
      uint32_t nameIndex = readU30();
      // Index 0 means that the handler has no variable name.
      if (nameIndex && nameIndex >= pool_->multinameCount_) {
        fail(ErrorId::CpoolIndexOutOfRange, decimal(nameIndex), decimal(pool_->multinameCount_));
      }
      Line(this) << "            exception[" << e << "] from=" << from << " to=" << to << " target=" << target
                 << " type=" << nameText(type) << " name=" << (nameIndex ? nameText(nameIndex) : std::string("(none)"));
    }
    // 3. Only methods that are neither native nor compiled expect a body.
    if (m->hasFlag(kMethodAbcNonNative)) {
      Traits* declarer = m->declaringTraits();
      // An interface only declares its methods, so one with byte code is an error.
      if (declarer && declarer->isInterface()) fail(ErrorId::InterfaceMethodBody, formatMethodName(core_, m));
      // A second body would silently replace the first, so it is refused.
      if (m->abcBody()) fail(ErrorId::DuplicateMethodBody, formatMethodName(core_, m));
      if (pool_->debugRecords_) {
        MethodDebugRecord* record =
            MethodInfo::newDebugRecord(core_, localCount, static_cast<int32_t>(codeLength), nullptr);
        // Stored under the method's own index, since bodies may come in any order.
        pool_->storeRef(&pool_->debugRecords_[m->methodIndex()], record);
      }
      m->setAbcBody(body);
    }
    // 4. Activation traits, when there are any or the method needs them.
    const uint8_t* traitsAt = pos_;
    uint32_t traitCount = readU30();
    // parseTraits reads the count itself, so the position goes back after this look ahead.
    pos_ = traitsAt;
    // An empty table needs no Traits unless the method asks for an activation object; then they
    // are made even with no traits in them.
    if (!m->needsActivation() && traitCount == 0) {
      (void)readU30();
      continue;
    }
    String* name = pool_->methodName(static_cast<uint32_t>(m->methodIndex()));
    // A method without a name passes a null namespace as well, and parseTraits then sets no name.
    Traits* at = parseTraits(kScriptObjectNativeSize, kScriptObjectNativeSize, nullptr,
                             name ? pool_->publicNamespace() : nullptr, name, nullptr, traitsAt,
                             TraitsKind::Activation, nullptr, true);
    m->setActivationTraits(at);
  }
}

// Reads one trait table from the current position, creates its Traits and binds the methods it
// lists. Name and flags must be complete before binding, so the methods wait in a queue until the
// last trait is read.
Traits* AbcParser::parseTraits(uint16_t nativeSize, uint16_t slotsStart, Traits* base, Namespace* ns, String* name,
                               MethodInfo* scriptInit, const uint8_t* position, TraitsKind kind,
                               Namespace* protectedNs, bool isFinal) {
  // 1. The count.
  uint32_t count = readU30();
  checkCount(count);
  // Interfaces inherit through their interface list, so a base type is refused.
  if (kind == TraitsKind::Interface && base) fail(ErrorId::CannotExtend, name, formatTraitsName(core_, base));
  verbose("        trait_count=", count);
  // 2. The Traits; laid out later from the remembered position.
  Traits* t = Traits::create(pool_, base, nativeSize, slotsStart, position, kind);
  if (name || ns) t->setName(ns, name);
  if (protectedNs) t->setProtectedNamespace(protectedNs);
  bool scriptTraits = kind == TraitsKind::Script;
  std::vector<MethodInfo*> queued;
  for (uint32_t k = 0; k < count; ++k) {
    // 3. Name, kind and fields.
    uint32_t nameIndex = readU30();
    Multiname traitName;
    pool_->resolveQName(nameIndex, traitName, toplevel_);
    // A trait defines one property, so its name must come with a namespace.
    if (!traitName.singleNamespace()) fail(ErrorId::IllegalNamespaceValue);
    uint8_t kindByte = readByte();
    // The low half of the byte is the kind, the high half the attributes. 0x52 is a getter (2)
    // that is final (0x10) and has metadata (0x40).
    uint8_t traitKind = kindByte & 0x0F;
    uint8_t attrs = kindByte & 0xF0;
    MethodInfo* method = nullptr;
    uint32_t classIndex = 0;
    static const char* const kKindNames[] = {"slot", "method", "getter", "setter", "class", "", "const"};
    switch (traitKind) {
      case 0:
      case 6: {
        uint32_t slotId = readU30();
        uint32_t type = readMultinameIndex();
        uint32_t value = readU30();
        // The byte for the value's kind follows only a nonzero value index. Reading it for 0 would
        // take the first byte of the next field.
        if (value) (void)readByte();
        Line(this) << "            " << kKindNames[traitKind] << " name=" << nameText(nameIndex)
                   << " slot_id=" << slotId << " value_index=" << value << " type=" << nameText(type);
        break;
      }
      case 1:
      case 2:
      case 3: {
        uint32_t dispId = readU30();
        uint32_t methodIndex = readU30();
        Line(this) << "            " << kKindNames[traitKind] << " name=" << nameText(nameIndex)
                   << " disp_id=" << dispId << " (ignored)" << " method_index=" << methodIndex
                   << " attr=" << ((attrs & 0x10) ? "final" : "virtual") << ((attrs & 0x20) ? "|override" : "");
        method = methodAt(methodIndex);
        break;
      }
      case 4:
        (void)readU30();  // slot id: not kept, so the dump shows 0
        classIndex = readU30();
        // The class index is not checked until later, so the dump guards its own lookup.
        Line(this) << "            class name=" << nameText(nameIndex) << " slot_id=0 type="
                   << (classIndex < classCount_ ? pool_->classTraits_[classIndex] : nullptr);
        break;
      default:
        fail(ErrorId::UnsupportedTraitsKind, decimal(traitKind));
    }
    // The place of the metadata count, kept so that a class trait can hand it to its type below.
    const uint8_t* metadataAt = pos_;
    bool needsDxns = false;
    // The largest value means no such entry. With several, the last one counts.
    uint32_t execPolicy = UINT32_MAX;
    if (attrs & 0x40) {
      uint32_t metaCount = readU30();
      checkCount(metaCount);
      for (uint32_t j = 0; j < metaCount; ++j) {
        uint32_t index = readU30();
        if (index >= pool_->metadataCount_) corrupt();
        String* metaName = metadataNames_[index];
        Line(this) << "            [" << metaName << "]";
        if (metaName && metaName == core_->execPolicyStr) execPolicy = index;
        if (metaName && metaName == core_->needsDxnsStr) needsDxns = true;
      }
    }
    // 4. Methods, getters and setters are bound after the last trait.
    if (method) {
      // The minus sign marks a multiname index: trait name 12 is stored as -12, which tells it
      // from the string index put there by parseMethodInfos.
      if (pool_->methodNames_) pool_->methodNames_[method->methodIndex()] = -static_cast<int32_t>(nameIndex);
      queued.push_back(method);
      if (traitKind == 2) method->setFlags(kMethodGetter);
      if (traitKind == 3) method->setFlags(kMethodSetter);
      // Methods of a final type are final as well, even without the attribute.
      if ((attrs & 0x10) || isFinal) method->setFlags(kMethodIsFinal);
      if (attrs & 0x20) method->setFlags(kMethodOverride);
      // NOTE: the needs-default-XML-namespace mark shares its bit with the
      // native-description bits here; only the interpreter would read it.
      (void)needsDxns;
      if (execPolicy != UINT32_MAX) applyExecPolicy(execPolicy, method);
    }
    // 5-6. Script definitions and classes.
    if (traitKind == 4) {
      // A class trait may use only classes already finished, so the index must be in range and its
      // entry filled.
      if (classIndex >= classCount_) fail(ErrorId::ClassInfoExceedsCount, decimal(classIndex), decimal(classCount_));
      Traits* ct = pool_->classTraits_[classIndex];
      if (!ct) fail(ErrorId::ClassInfoBeforeDefinition, decimal(classIndex));
      if (scriptTraits) {
        // A script's class definition makes the type known by name, so the instance type is
        // registered and gets the metadata. Elsewhere the metadata goes to the class traits.
        Traits* it = ct->instanceTraits();
        Namespace* bindNs = bindingNamespace(core_, traitName);
        if (domain_ && bindNs && !bindNs->hasNullPrefix()) {
          DomainManager::addDomainTraits(pool_, traitName.name(), bindNs, it);
        }
        if (attrs & 0x40) it->setMetadataPosition(metadataAt);
      } else if (attrs & 0x40) {
        ct->setMetadataPosition(metadataAt);
      }
    }
    // Applies to every trait of a script, variables and functions as well as classes.
    if (scriptTraits && scriptInit) registerScriptName(traitName, scriptInit);
  }
  // 7. Final, then bind the queued methods in trait order.
  if (isFinal) t->setFlag(kTraitsFinal, true);
  for (MethodInfo* m : queued) {
    // Fails when a method is already bound, as when two traits name the same one.
    if (!m->bindToTraits(t)) corrupt();
  }
  return t;
}

void AbcParser::applyExecPolicy(uint32_t metadataIndex, MethodInfo* method) {
  // The metadata lies earlier in the block. The position is moved there for reading and put back
  // at the end, so that the trait table continues where it was.
  const uint8_t* saved = pos_;
  pos_ = pool_->metadataPosition(metadataIndex);
  (void)readU30();
  uint32_t items = readU30();
  for (uint32_t k = 0; k < items; ++k) {
    uint32_t key = readU30();
    uint32_t value = readU30();
    // parseMetadata stored the entry without looking at these indices, so they are checked here
    // before use.
    if (key >= pool_->stringCount_ || value >= pool_->stringCount_) corrupt();
    if (key == 0 || pool_->stringAt(key) != core_->osrStr) continue;
    String* text = pool_->stringAt(value);
    // The last accepted text is remembered, so many methods with one policy value are checked
    // once.
    if (text != osrText_) {
      // The value must read as an integer.
      Utf8StringCopy utf8(text);
      const char* c = utf8.c_str();
      char* endp = nullptr;
      long v = std::strtol(c, &endp, 10);
      // Refuses an empty text, trailing characters and numbers outside 32 bits: -5 passes, 12x
      // does not.
      if (!*c || *endp || v < INT32_MIN || v > INT32_MAX) corrupt();
      osrText_ = text;
      osrValue_ = static_cast<int32_t>(v);
    }
    // FIXME: the core has no OSR policy switch (nothing compiles at run
    // time yet), so thresholds are validated and not applied; the ExecPolicy
    // rows of AbcCorruptTest show both.
    (void)method;
  }
  pos_ = saved;
}

void AbcParser::registerScriptName(const Multiname& name, MethodInfo* script) {
  Namespace* ns = bindingNamespace(core_, name);
  // A name without a namespace cannot be looked up and is left out.
  if (!ns) return;
  if (domain_) {
    DomainManager::addNamedScript(pool_, name.name(), ns, script);
  } else if (!pool_->namedScripts_->get(name.name(), ns)) {
    pool_->namedScripts_->put(name.name(), ns, reinterpret_cast<uintptr_t>(script));
  }
}

Namespace* AbcParser::bindingNamespace(VmCore* core, const Multiname& name) {
  Namespace* first = name.isNamespaceSet()
                         ? (name.namespaceSet() && name.namespaceSet()->count() ? name.namespaceSet()->namespaceAt(0)
                                                                                : nullptr)
                         : name.singleNamespace();
  // These are returned unchanged; the version search below is only for the others.
  if (!first || first->hasNullPrefix()) return first;
  // The lowest version index of the name's namespaces, from the highest down.
  int32_t index = kApiMaxVersion;
  uint32_t n = name.namespaceCount();
  for (uint32_t i = 0; i < n; ++i) {
    Namespace* ns = name.namespaceAt(i);
    if (!ns) continue;
    // Looks only below the best index so far. If one namespace matches version 5 and the next
    // version 3, the result goes to 5 and then 3, and a later 4 changes nothing. With no match the
    // highest version remains.
    for (int32_t v = 0; v < index; ++v) {
      if (apiVersionFor(v, core->apiSeries()) == ns->apiVersion()) {
        index = v;
        break;
      }
    }
  }
  // The version found may come from any namespace of the name, but it is applied to the first.
  return core->versionNamespace(first, index);
}

}  // namespace qz
