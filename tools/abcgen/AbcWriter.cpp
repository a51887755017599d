/*
 * Collects the parts of an ABC block in memory and serialises them in one pass. Callers first add
 * constants, where equal values normally share one entry, then store definitions that refer to
 * them by plain integer index. finish() walks the stored lists and writes them in the fixed order
 * the format demands. Pool indices start at 1 and definition indices at 0. Multinames are kept as
 * encoded bytes from the start; the other lists hold plain values, so a stored definition can
 * still be changed until finish() runs.
 */
#include "AbcWriter.h"

#include <cstring>

namespace qz::abcgen {

Trait Trait::slot(uint32_t name, uint32_t slotId, uint32_t type, Constant value) {
  Trait t;
  t.name = name;
  t.kind = kSlot;
  t.id = slotId;
  t.type = type;
  t.value = value;
  return t;
}

Trait Trait::constant(uint32_t name, uint32_t slotId, uint32_t type, Constant value) {
  Trait t = slot(name, slotId, type, value);
  t.kind = kConst;
  return t;
}

// Leaves type and value at their defaults, because putTraits() writes only id and index for this
// kind. getter() and setter() build on it, as the three differ only in the kind.
Trait Trait::method(uint32_t name, uint32_t methodIndex, uint8_t attrs, uint32_t dispId) {
  Trait t;
  t.name = name;
  t.kind = kMethod;
  t.attrs = attrs;
  t.id = dispId;
  t.index = methodIndex;
  return t;
}

Trait Trait::getter(uint32_t name, uint32_t methodIndex, uint8_t attrs, uint32_t dispId) {
  Trait t = method(name, methodIndex, attrs, dispId);
  t.kind = kGetter;
  return t;
}

Trait Trait::setter(uint32_t name, uint32_t methodIndex, uint8_t attrs, uint32_t dispId) {
  Trait t = method(name, methodIndex, attrs, dispId);
  t.kind = kSetter;
  return t;
}

Trait Trait::classSlot(uint32_t name, uint32_t slotId, uint32_t classIndex) {
  Trait t;
  t.name = name;
  t.kind = kClass;
  t.id = slotId;
  t.index = classIndex;
  return t;
}

// Gives the index of an equal key already in the pool, or appends the key and records its index.
// The list keeps the order of insertion, which is the order finish() writes; the map serves only
// the lookup. Entry i sits at list[i - 1].
template <class K>
uint32_t AbcWriter::intern(std::map<K, uint32_t>& index, std::vector<K>& list, const K& key) {
  auto it = index.find(key);
  if (it != index.end()) return it->second;
  list.push_back(key);
  // Taken from the list and not from the map size, since uniqueNs() and rawMultiname() append to a
  // list without touching its map. The first key added gets 1.
  uint32_t i = static_cast<uint32_t>(list.size());  // entry 0 is implicit
  index.emplace(key, i);
  return i;
}

uint32_t AbcWriter::intConst(int32_t v) { return intern(intIndex_, ints_, v); }
uint32_t AbcWriter::uintConst(uint32_t v) { return intern(uintIndex_, uints_, v); }

// Keyed by bit pattern, so 0.0 and -0.0 stay separate entries and a NaN finds its own entry again.
// A double as map key could do neither, as NaN breaks the ordering.
uint32_t AbcWriter::doubleConst(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return intern(doubleIndex_, doubles_, bits);
}

uint32_t AbcWriter::floatConst(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return intern(floatIndex_, floats_, bits);
}

uint32_t AbcWriter::string(std::string_view utf8) { return intern(stringIndex_, strings_, std::string(utf8)); }

// An index past the end gives the empty string too. The reference points into strings_, so it may
// dangle once another string is added.
const std::string& AbcWriter::stringAt(uint32_t i) const {
  static const std::string empty;
  return i == 0 || i > strings_.size() ? empty : strings_[i - 1];
}

uint32_t AbcWriter::ns(NsKind kind, std::string_view uri) {
  return intern(nsIndex_, namespaces_, NsEntry{static_cast<uint8_t>(kind), string(uri)});
}

// Leaves nsIndex_ alone, so a later ns() of the same kind and URI will not return this entry. The
// URI string itself is still shared.
uint32_t AbcWriter::uniqueNs(NsKind kind, std::string_view uri) {
  namespaces_.push_back(NsEntry{static_cast<uint8_t>(kind), string(uri)});
  return static_cast<uint32_t>(namespaces_.size());
}

// Name index 0 can't come from string(), whose indices start at 1, so this entry stays distinct
// from each one ns() makes.
uint32_t AbcWriter::nsWithoutName(NsKind kind) {
  return intern(nsIndex_, namespaces_, NsEntry{static_cast<uint8_t>(kind), 0});
}

// Order and repeats count in the comparison: {1, 2} and {2, 1} become two entries.
uint32_t AbcWriter::nsSet(const std::vector<uint32_t>& namespaces) { return intern(nsSetIndex_, nsSets_, namespaces); }

namespace {
// Encodes a whole multiname entry, which is also its key in the pool. The leading kind byte keeps
// entries of different kinds apart even when their fields match. A QName with namespace 1 and name
// 2 becomes 07 01 02.
std::vector<uint8_t> entry(MnKind kind, std::initializer_list<uint32_t> fields) {
  std::vector<uint8_t> out{static_cast<uint8_t>(kind)};
  for (uint32_t f : fields) AbcWriter::putU30(out, f);
  return out;
}
}  // namespace

uint32_t AbcWriter::qname(uint32_t ns, uint32_t name, bool attribute) {
  return intern(multinameIndex_, multinames_, entry(attribute ? MnKind::QNameA : MnKind::QName, {ns, name}));
}

uint32_t AbcWriter::qname(NsKind kind, std::string_view uri, std::string_view name) {
  // Done in its own statement because the order in which arguments are evaluated is unspecified.
  // This way the URI string enters the pool before the name, and the block comes out the same with
  // any compiler.
  uint32_t n = ns(kind, uri);
  return qname(n, string(name));
}

uint32_t AbcWriter::rtqname(uint32_t name, bool attribute) {
  return intern(multinameIndex_, multinames_, entry(attribute ? MnKind::RTQNameA : MnKind::RTQName, {name}));
}

uint32_t AbcWriter::rtqnameL(bool attribute) {
  return intern(multinameIndex_, multinames_, entry(attribute ? MnKind::RTQNameLA : MnKind::RTQNameL, {}));
}

uint32_t AbcWriter::multiname(uint32_t name, uint32_t set, bool attribute) {
  return intern(multinameIndex_, multinames_, entry(attribute ? MnKind::MultinameA : MnKind::Multiname, {name, set}));
}

uint32_t AbcWriter::multinameL(uint32_t set, bool attribute) {
  return intern(multinameIndex_, multinames_, entry(attribute ? MnKind::MultinameLA : MnKind::MultinameL, {set}));
}

uint32_t AbcWriter::typeName(uint32_t base, uint32_t param) {
  // The 1 is the count of type parameters. Base 3 with parameter 4 becomes 1D 03 01 04.
  return intern(multinameIndex_, multinames_, entry(MnKind::TypeName, {base, 1, param}));
}

uint32_t AbcWriter::rawMultiname(std::vector<uint8_t> bytes) {
  multinames_.push_back(std::move(bytes));
  return static_cast<uint32_t>(multinames_.size());
}

// Definitions have no implicit entry, so the first method is 0. Appending may move the list, so a
// reference from methodAt() must not be held across this call; the same goes for the other
// definition lists and their accessors.
uint32_t AbcWriter::method(MethodDesc m) {
  methods_.push_back(std::move(m));
  return static_cast<uint32_t>(methods_.size() - 1);
}

uint32_t AbcWriter::metadata(MetadataDesc m) {
  metadata_.push_back(std::move(m));
  return static_cast<uint32_t>(metadata_.size() - 1);
}

uint32_t AbcWriter::addClass(InstanceDesc instance, ClassDesc cls) {
  classes_.emplace_back(std::move(instance), std::move(cls));
  return static_cast<uint32_t>(classes_.size() - 1);
}

uint32_t AbcWriter::script(ScriptDesc s) {
  scripts_.push_back(std::move(s));
  return static_cast<uint32_t>(scripts_.size() - 1);
}

uint32_t AbcWriter::body(BodyDesc b) {
  bodies_.push_back(std::move(b));
  return static_cast<uint32_t>(bodies_.size() - 1);
}

// Writes seven bits per byte, lowest first, with the top bit set while more follow. 300 becomes AC
// 02. The do loop makes zero take one byte, and a negative value passed through putS32() takes
// five.
void AbcWriter::putU30(std::vector<uint8_t>& out, uint32_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

// Fixed width, low byte first whatever the host's byte order: 0x002E0010 becomes 10 00 2E 00.
void AbcWriter::putU32Raw(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AbcWriter::putD64(std::vector<uint8_t>& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void AbcWriter::putF32(std::vector<uint8_t>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  putU32Raw(out, bits);
}

void AbcWriter::putTraits(std::vector<uint8_t>& out, const std::vector<Trait>& traits) {
  putU30(out, static_cast<uint32_t>(traits.size()));
  for (const Trait& t : traits) {
    putU30(out, t.name);
    // Drops a kHasMetadata bit set by the caller, so that the bit agrees with the list written
    // below. An override method with metadata gets 0x01 | 0x20 | 0x40 = 0x61.
    uint8_t attrs = t.attrs & (kFinal | kOverride);
    if (!t.metadata.empty()) attrs |= kHasMetadata;
    out.push_back(static_cast<uint8_t>((t.kind & 0x0F) | attrs));
    switch (t.kind) {
      case kSlot:
      case kConst:
        putU30(out, t.id);
        putU30(out, t.type);
        putU30(out, t.value.index);
        // The kind byte exists only for a non-zero index, so a value such as True needs a non-zero
        // index to be written at all.
        if (t.value.index != 0) out.push_back(static_cast<uint8_t>(t.value.kind));
        break;
      case kClass:
        putU30(out, t.id);
        putU30(out, t.index);
        break;
      default:  // method, getter, setter (and any kind a test forces)
        putU30(out, t.id);
        putU30(out, t.index);
        break;
    }
    if (!t.metadata.empty()) {
      putU30(out, static_cast<uint32_t>(t.metadata.size()));
      for (uint32_t m : t.metadata) putU30(out, m);
    }
  }
}

std::vector<uint8_t> AbcWriter::finish() const {
  std::vector<uint8_t> out;
  putU32Raw(out, version_);

  // Pool counts include the implicit entry 0, so an empty pool writes 1. The definition lists
  // further down write their plain size.
  putU30(out, static_cast<uint32_t>(ints_.size() + 1));
  for (int32_t v : ints_) putS32(out, v);
  putU30(out, static_cast<uint32_t>(uints_.size() + 1));
  for (uint32_t v : uints_) putU30(out, v);
  putU30(out, static_cast<uint32_t>(doubles_.size() + 1));
  for (uint64_t bits : doubles_) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  // The version is looked at here, not when floats are added, so setVersion() may come later.
  // Below 47.16 the floats are left out without an error.
  if (version_ >= kVersion47_16) {
    putU30(out, static_cast<uint32_t>(floats_.size() + 1));
    for (uint32_t bits : floats_) putU32Raw(out, bits);
  }
  putU30(out, static_cast<uint32_t>(strings_.size() + 1));
  for (const std::string& s : strings_) {
    putU30(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  putU30(out, static_cast<uint32_t>(namespaces_.size() + 1));
  for (const NsEntry& n : namespaces_) {
    out.push_back(n.first);
    putU30(out, n.second);
  }
  putU30(out, static_cast<uint32_t>(nsSets_.size() + 1));
  for (const auto& set : nsSets_) {
    putU30(out, static_cast<uint32_t>(set.size()));
    for (uint32_t n : set) putU30(out, n);
  }
  putU30(out, static_cast<uint32_t>(multinames_.size() + 1));
  for (const auto& m : multinames_) out.insert(out.end(), m.begin(), m.end());

  putU30(out, static_cast<uint32_t>(methods_.size()));
  for (const MethodDesc& m : methods_) {
    putU30(out, static_cast<uint32_t>(m.paramTypes.size()));
    putU30(out, m.returnType);
    for (uint32_t p : m.paramTypes) putU30(out, p);
    putU30(out, m.name);
    uint8_t flags = m.flags;
    // The flag bits are derived from the lists but bits the caller set are kept. kHasOptional with
    // no options therefore writes a count of 0.
    if (!m.options.empty()) flags |= kHasOptional;
    if (!m.paramNames.empty()) flags |= kHasParamNames;
    out.push_back(flags);
    if (flags & kHasOptional) {
      putU30(out, static_cast<uint32_t>(m.options.size()));
      for (const Constant& c : m.options) {
        putU30(out, c.index);
        out.push_back(static_cast<uint8_t>(c.kind));
      }
    }
    if (flags & kHasParamNames) {
      // No count goes before the names; a reader takes one per parameter, so the list must be as
      // long as paramTypes.
      for (uint32_t n : m.paramNames) putU30(out, n);
    }
  }

  putU30(out, static_cast<uint32_t>(metadata_.size()));
  for (const MetadataDesc& m : metadata_) {
    putU30(out, m.name);
    putU30(out, static_cast<uint32_t>(m.items.size()));
    for (const auto& item : m.items) {
      putU30(out, item.first);
      putU30(out, item.second);
    }
  }

  putU30(out, static_cast<uint32_t>(classes_.size()));
  for (const auto& c : classes_) {
    const InstanceDesc& i = c.first;
    putU30(out, i.name);
    putU30(out, i.base);
    uint8_t flags = i.flags;
    if (i.protectedNs != 0) flags |= kProtectedNs;
    out.push_back(flags);
    // Tests the flag and not the index, so a flag set by the caller with protectedNs 0 still
    // writes its field.
    if (flags & kProtectedNs) putU30(out, i.protectedNs);
    putU30(out, static_cast<uint32_t>(i.interfaces.size()));
    for (uint32_t n : i.interfaces) putU30(out, n);
    putU30(out, i.init);
    putTraits(out, i.traits);
  }
  // The class parts follow after all the instance parts, in the same order and without a count of
  // their own.
  for (const auto& c : classes_) {
    putU30(out, c.second.init);
    putTraits(out, c.second.traits);
  }

  putU30(out, static_cast<uint32_t>(scripts_.size()));
  for (const ScriptDesc& s : scripts_) {
    putU30(out, s.init);
    putTraits(out, s.traits);
  }

  putU30(out, static_cast<uint32_t>(bodies_.size()));
  for (const BodyDesc& b : bodies_) {
    putU30(out, b.method);
    putU30(out, b.maxStack);
    putU30(out, b.localCount);
    putU30(out, b.initScopeDepth);
    putU30(out, b.maxScopeDepth);
    putU30(out, static_cast<uint32_t>(b.code.size()));
    out.insert(out.end(), b.code.begin(), b.code.end());
    putU30(out, static_cast<uint32_t>(b.exceptions.size()));
    for (const ExceptionDesc& e : b.exceptions) {
      putU30(out, e.from);
      putU30(out, e.to);
      putU30(out, e.target);
      putU30(out, e.type);
      putU30(out, e.name);
    }
    putTraits(out, b.traits);
  }
  return out;
}

}  // namespace qz::abcgen
