/*
 * Converts script values to AMF3 for the telemetry stream and received telemetry values back to
 * script. Outgoing values are first copied into a tree of nodes by Converter, which may run
 * getters and throw; writing the tree afterwards runs no script. Shared and cyclic objects map to
 * one node, and the address of that node lets the writer emit a reference the second time. The way
 * back keeps a similar map from received objects to the script objects made for them. Both
 * directions hold the script objects they meet in rooted lists while they work.
 */
#include "diagnostics/telemetry/TelemetryScriptValues.h"

#include <cmath>
#include <cstring>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "memory/gc/Rooted.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiClasses.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/amf/ObjectEncodingClass.h"
#include "vm/builtins/amf/ObjectStream.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/builtins/proxy/DictionaryClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/core/ThrowError.h"

namespace qz::tlm {

namespace {

// These are the AMF3 type markers. Nodes store them as their type and writeNode puts them on the
// wire, so the numbers cannot be changed.
constexpr uint8_t kMarkNull = 1, kMarkFalse = 2, kMarkTrue = 3, kMarkInteger = 4, kMarkDouble = 5, kMarkString = 6,
                  kMarkXmlDocument = 7, kMarkDate = 8, kMarkArray = 9,
                  kMarkObject = 10, kMarkXml = 11, kMarkByteArray = 12, kMarkVectorInt = 13, kMarkVectorUint = 14, kMarkVectorDouble = 15,
                  kMarkVectorObject = 16, kMarkDictionary = 17;

/// The legacy XMLDocument class of a player's toplevel, or null.
ClassClosure* xmlDocumentClass(Toplevel* top) {
  auto* player = dynamic_cast<PlayerToplevel*>(top);
  return player ? player->apiClass(ApiClass::XMLDocument) : nullptr;
}

// Looks at the class itself and at most two bases, stopping at Object. The range test relies on
// the four vector kinds being neighbours in BuiltinType, with VectorDouble first and VectorUint
// last.
BuiltinType vectorKind(Traits* t) {
  for (int depth = 0; t && depth < 3; ++depth, t = t->base()) {
    BuiltinType b = t->builtinType();
    if (b >= BuiltinType::VectorDouble && b <= BuiltinType::VectorUint) return b;
    if (b == BuiltinType::Object) break;
  }
  return BuiltinType::None;
}

Traits* builtinTraits(Toplevel* top, BuiltinClass c) {
  ClassClosure* cls = top->builtinClass(builtinClassIndex(c));
  return cls ? cls->instanceTraits() : nullptr;
}

// Integer keys become their decimal text, so 5 gives "5". Negative or very large ones go through
// the general string conversion, and the result is interned in that case too.
String* propertyName(VmCore* core, ScriptValue name) {
  if (isStringValue(name)) return valueString(name);
  if (isIntValue(name)) {
    const int64_t i = valueIntPayload(name);
    if (i >= 0 && i <= 0x7FFFFFFF) return core->uniqueIntString(int32_t(i));
  }
  return core->internString(valueToString(core, name));
}

// The VM serialiser's view of a class: its alias, members and dynamic flag;
// and the collector of what an installed dynamic property writer writes.
class MemberProbe final : public Amf3Writer {
 public:
  // The probe has no data writer and its write discards everything. It exists to ask the
  // serialiser for class information and to collect dynamic properties, not to produce bytes.
  explicit MemberProbe(Toplevel* top) : Amf3Writer(top, static_cast<DataWriter*>(nullptr)), collected_(top->core()->gc()) {}
  void write(const void*, uint32_t) override {}
  const Amf3TraitsInfo& of(ScriptObject* o) {
    int32_t index;
    return traitsFor(o, &index);
  }
  bool function(ScriptValue v) { return isFunction(v); }
  void writeDynamicProperty(String* name, ScriptValue value) override {
    // The throw goes to the script that called the output object, so a custom writer passing a
    // null name ends its own collection.
    if (!name) throwError(toplevel(), ErrorId::NullParameter, "name");
    collected_.push_back(stringToValue(name));
    collected_.push_back(value);
  }
  /// (name, value) pairs, one after the other.
  RootedList<ScriptValue>& collected() { return collected_; }

 private:
  RootedList<ScriptValue> collected_;
};

bool isMovieClip(ScriptObject* o) {
  // Goes by the bare class name along the base chain, so subclasses of MovieClip are found as
  // well.
  for (Traits* t = o->traits(); t; t = t->base())
    if (t->name() && utf8String(t->name()) == "MovieClip") return true;
  return false;
}

}  // namespace

const TelemetryAliasTraits* TelemetryAliasTraitsCache::get(const std::string& name,
                                                           const std::vector<std::string>& members, bool dynamic) {
  // The key joins name, dynamic flag and members with zero bytes between them, so members "ab","c"
  // and "a","bc" get different entries. Equal shapes thus share one traits object, whose address
  // stays valid as long as the cache because the map holds it by pointer.
  std::string key = name;
  key.push_back(dynamic ? '\1' : '\0');
  for (const std::string& m : members) {
    key.push_back('\0');
    key += m;
  }
  auto& slot = traits_[key];
  if (!slot) slot = std::make_unique<TelemetryAliasTraits>(name, members, dynamic);
  return slot.get();
}

// An object of the tree as a stream record: not transient, so a second
// occurrence in the same top-level value is a reference.
class TelemetryScriptValue::ObjectRecord final : public TelemetryRecord {
 public:
  // Refers to the owner and the node without copying, so the record must not outlive the
  // TelemetryScriptValue that stores it.
  ObjectRecord(const TelemetryScriptValue& owner, const TelemetryScriptNode& node) : owner_(owner), node_(node) {}
  const TelemetryTraits& traits() const override { return *node_.traits; }
  void writeMembers(TelemetryAmfWriter& w) const override {
    // The order has to match the member names in the traits; plain fills both from the same list.
    for (const TelemetryScriptNode* m : node_.dense) owner_.writeNode(w, *m);
  }
  const char* nextDynamicName() override {
    if (next_ >= node_.keyed.size()) {
      next_ = 0;  // a reference writes nothing more; a later full write starts again
      return nullptr;
    }
    // The index of the current member is kept apart because next_ has already moved on when
    // writeDynamicValue asks for the value.
    current_ = next_++;
    return node_.keyed[current_].first.c_str();
  }
  void writeDynamicValue(TelemetryAmfWriter& w) override { owner_.writeNode(w, *node_.keyed[current_].second); }
  bool isTransient() const override { return false; }

 private:
  const TelemetryScriptValue& owner_;
  const TelemetryScriptNode& node_;
  size_t next_ = 0, current_ = 0;
};

class TelemetryScriptValue::Converter {
 public:
  Converter(TelemetryScriptValue& out, Toplevel* top, TelemetryAliasTraitsCache& traits, int32_t swfVersion)
      : out_(out), top_(top), core_(top->core()), traits_(traits), swfVersion_(swfVersion), probe_(top),
        held_(top->core()->gc()) {}

  TelemetryScriptNode* convert(ScriptValue v) {
    // The node is made before its content is known, so an object can be registered before its
    // members are visited. A node left as it was made is written as null.
    TelemetryScriptNode* n = node();
    if (isUndefinedValue(v) || isNullValue(v)) return n;
    if (isStringValue(v)) {
      n->type = kMarkString;
      n->s = valueString(v) ? utf8String(valueString(v)) : std::string();
      // AMF3 stores a length in 29 bits together with a flag bit, which leaves 28 bits for the
      // length itself; longer text is cut to fit.
      if (n->s.size() > 268435454) n->s.resize(268435454);
      return n;
    }
    if (isBooleanValue(v)) {
      n->type = valueBooleanPayload(v) ? kMarkTrue : kMarkFalse;
      return n;
    }
    if (isIntValue(v)) {
      const int64_t i = valueIntPayload(v);
      // AMF3 has no wider integer, so a value such as 3000000000 travels as a double.
      if (i >= INT32_MIN && i <= INT32_MAX) {
        n->type = kMarkInteger;
        n->i = int32_t(i);
      } else {
        n->type = kMarkDouble;
        n->d = double(i);
      }
      return n;
    }
    if (isDoubleValue(v)) {
      n->type = kMarkDouble;
      n->d = valueDouble(v);
      return n;
    }
    if (!isObjectValue(v) || !valueObject(v)) return n;  // namespaces, floats and the rest: null
    ScriptObject* o = valueObject(v);
    auto seen = seen_.find(o);
    if (seen != seen_.end()) {
      // The node just added is still the last one, so it can be taken back. The earlier node is
      // returned even while it is being filled, which is how an object containing itself ends the
      // recursion.
      out_.nodes_.pop_back();
      return seen->second;
    }
    seen_[o] = n;
    // A getter may return an object nothing else refers to. Were it collected during the
    // conversion, a new object could take its address and be mistaken for it in seen_.
    held_.push_back(v);
    AmfDepthGuard depth(top_);
    object(n, v, o);
    return n;
  }

 private:
  TelemetryScriptNode* node() { return &out_.nodes_.emplace_back(); }

  // The tests run from special classes to general ones, and the first match decides; what none of
  // them claims is written as a plain object. Functions and movie clips leave the node unfilled
  // and so come out as null.
  void object(TelemetryScriptNode* n, ScriptValue v, ScriptObject* o) {
    // 1.
    if (probe_.function(v) || isMovieClip(o)) return;
    Traits* traits = o->traits();
    const BuiltinType type = traits ? traits->builtinType() : BuiltinType::None;
    // 2. The legacy document: its string form.
    if (ClassClosure* document = xmlDocumentClass(top_); document && document->instanceTraits() && traits &&
                                                          traits->isSubtypeOf(document->instanceTraits())) {
      n->type = kMarkXmlDocument;
      String* text = valueToString(core_, v);
      n->s = text ? utf8String(text) : std::string();
      return;
    }
    // 3.
    if (type == BuiltinType::XML) {
      n->type = kMarkXml;
      String* text = toXmlElementText(core_, v);
      n->s = text ? utf8String(text) : std::string();
      return;
    }
    // 4. The stored time: Date is final.
    if (type == BuiltinType::Date) {
      n->type = kMarkDate;
      DateObject* date = DateObject::ofValue(v);
      n->d = date ? date->timeValue() : std::nan("");
      return;
    }
    // 5.
    if (ArrayObject* array = static_cast<ArrayObject*>(o->asArrayObject())) return this->array(n, array);
    // 6.
    if (ByteArrayObject* bytes = ByteArrayObject::ofValue(v)) {
      n->type = kMarkByteArray;
      ByteArrayCore& core = bytes->core();
      // The whole content is copied, regardless of the current read position.
      const uint32_t length = core.length();
      n->s.assign(reinterpret_cast<const char*>(core.bytes()), length);
      return;
    }
    // 7.
    if (type == BuiltinType::Other && traits->hasFlag(kTraitsTableByPointer)) {
      Traits* dictionary = builtinTraits(top_, BuiltinClass::Dictionary);
      // For content of version 9 or lower a Dictionary is not given its own marker and goes on to
      // the plain object form.
      if (dictionary && traits->isSubtypeOf(dictionary) && swfVersion_ > 9) return this->dictionary(n, o);
    }
    // 8-9.
    switch (vectorKind(traits)) {
      case BuiltinType::VectorInt: return numbers(n, o, kMarkVectorInt);
      case BuiltinType::VectorUint: return numbers(n, o, kMarkVectorUint);
      case BuiltinType::VectorDouble: return numbers(n, o, kMarkVectorDouble);
      case BuiltinType::VectorObject: return objects(n, o);
      default: break;
    }
    // 10.
    plain(n, o);
  }

  // Splits the array into a dense start and named entries. The dense part ends at the first hole
  // or function: for [1, 2, f, 4] it holds 1 and 2, f is dropped, and 4 is stored under the name
  // "3".
  void array(TelemetryScriptNode* n, ArrayObject* array) {
    n->type = kMarkArray;
    const uint32_t length = array->getLength();
    uint32_t present = 0;
    while (present < length && array->hasByIndex(present)) ++present;
    uint32_t dense = 0;
    while (dense < present && !probe_.function(array->getByIndex(dense))) ++dense;
    for (uint32_t i = 0; i < dense; ++i) n->dense.push_back(convert(array->getByIndex(i)));
    for (int32_t i = array->nextNameIndex(0); i > 0; i = array->nextNameIndex(i)) {
      ScriptValue name = array->nextName(i);
      // Indices in the dense part are already converted. An index may be enumerated as an integer
      // or as a string, so both forms are checked.
      if (isIntValue(name) && valueIntPayload(name) >= 0 && valueIntPayload(name) < dense) continue;
      uint32_t index;
      if (isStringValue(name) && ArrayObject::isArrayIndexName(name, &index) && index < dense) continue;
      ScriptValue value = array->nextValue(i);
      if (probe_.function(value)) continue;
      String* text = propertyName(core_, name);
      // An empty name ends the named part of an AMF3 array, so an entry with one would cut the
      // list short for the reader.
      if (!text || text->isEmpty()) continue;
      n->keyed.emplace_back(utf8String(text), convert(value));
    }
  }

  void dictionary(TelemetryScriptNode* n, ScriptObject* o) {
    n->type = kMarkDictionary;
    n->weakKeys = static_cast<DictionaryObject*>(o)->hasWeakKeys();
    // The pairs first, held: converting runs script and allocates.
    RootedList<ScriptValue> entries(core_->gc());
    for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i)) {
      entries.push_back(o->nextName(i));
      entries.push_back(o->nextValue(i));
    }
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
      ScriptValue key = entries[i];
      // Integer keys are written as strings, so 5 becomes "5"; other keys keep their type.
      if (isIntValue(key)) key = stringToValue(propertyName(core_, key));
      TelemetryScriptNode* k = convert(key);
      n->pairs.emplace_back(k, convert(entries[i + 1]));
    }
  }

  void numbers(TelemetryScriptNode* n, ScriptObject* o, uint8_t marker) {
    n->type = marker;
    n->fixed = valueToBoolean(top_->getPublicProperty(objectToValue(o), core_->internLatin1Chars("fixed")));
    const uint32_t length = o->readLength();
    for (uint32_t i = 0; i < length && i < o->readLength(); ++i) {
      ScriptValue e = o->getByIndex(i);
      if (marker == kMarkVectorDouble)
        n->f64.push_back(valueToNumber(e));
      else
        n->u32.push_back(uint32_t(valueToInt32(e)));
    }
  }

  void objects(TelemetryScriptNode* n, ScriptObject* o) {
    n->type = kMarkVectorObject;
    n->fixed = valueToBoolean(top_->getPublicProperty(objectToValue(o), core_->internLatin1Chars("fixed")));
    if (Traits* element = o->traits()->typeParameter()) {
      // The registered alias of the element type names the vector's type on the wire. Without one
      // the name stays empty and is written as "*".
      String* alias = classAliasOf(top_, element);
      if (alias && !alias->isEmpty()) n->s = utf8String(alias);
    }
    const uint32_t length = o->readLength();
    // Converting an element can run getters that resize the vector. The length is read again to
    // stay in range after a shrink, and the first reading keeps elements added meanwhile from
    // extending the loop. The count written later comes from the nodes, so it agrees in either
    // case.
    for (uint32_t i = 0; i < length && i < o->readLength(); ++i) n->dense.push_back(convert(o->getByIndex(i)));
  }

  void plain(TelemetryScriptNode* n, ScriptObject* o) {
    n->type = kMarkObject;
    const Amf3TraitsInfo& info = probe_.of(o);
    std::vector<std::string> members;
    // Names and the dynamic flag are copied out before any member is converted, because nested
    // objects call the same probe again and info is a reference into it.
    std::vector<String*> names(info.sealedNames.begin(), info.sealedNames.end());
    for (String* name : names) members.push_back(utf8String(name));
    const bool dynamic = info.dynamic;
    n->traits = traits_.get(info.alias ? utf8String(info.alias) : std::string(), members, dynamic);
    // Reads through the public property, so getters run here and may throw out of the conversion.
    for (String* name : names) n->dense.push_back(convert(top_->getPublicProperty(objectToValue(o), name)));
    if (!dynamic) return;
    RootedList<ScriptValue> entries(core_->gc());
    // An installed writer replaces the enumeration completely; the object's own dynamic properties
    // appear only if that writer emits them.
    if (customDynamicMembers(o, entries)) {
      // What the installed writer wrote, functions and empty names left out.
    } else {
      // The own enumerable properties, functions and empty names left out.
      for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i)) {
        ScriptValue value = o->nextValue(i);
        if (probe_.function(value)) continue;
        entries.push_back(o->nextName(i));
        entries.push_back(value);
      }
    }
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
      String* text = propertyName(core_, entries[i]);
      if (!text || text->isEmpty()) continue;
      // Pairs are converted after the collection is complete, so script run by convert cannot
      // disturb the enumeration.
      n->keyed.emplace_back(utf8String(text), convert(entries[i + 1]));
    }
  }

  // With ObjectEncoding.dynamicPropertyWriter set, the pairs its
  // writeDynamicProperties writes (a throw ends the collection); false
  // without one.
  bool customDynamicMembers(ScriptObject* o, RootedList<ScriptValue>& entries) {
    auto* encoding = static_cast<ObjectEncodingClass*>(top_->builtinClass(builtinClassIndex(BuiltinClass::ObjectEncoding)));
    ScriptObject* custom = encoding ? encoding->dynamicPropertyWriter() : nullptr;
    if (!custom) return false;
    ScriptValue fn = top_->getPublicProperty(objectToValue(custom), core_->internLatin1Chars("writeDynamicProperties"));
    // True with nothing collected: a writer object without a usable method means no dynamic
    // members, not a return to the default enumeration.
    if (!isObjectValue(fn) || !valueObject(fn)) return true;
    held_.push_back(fn);
    ObjectOutputObject* output =
        ObjectOutputObject::create(top_->builtinClass(builtinClassIndex(BuiltinClass::DynamicPropertyOutput)));
    ScriptValue outputValue = objectToValue(output);
    held_.push_back(outputValue);
    probe_.collected().clear();
    output->setWriter(&probe_);
    guardScript(
        core_, kTryFrameNative,
        [&] {
          // The custom writer is the receiver; the object and the output are the two counted
          // arguments.
          ScriptValue argv[3] = {objectToValue(custom), objectToValue(o), outputValue};
          valueObject(fn)->call(2, argv);
        },
        [&](ThrownValue*) {});
    // Script may keep the output object after the call. Detaching it stops later writes from
    // reaching the probe, which lives no longer than this conversion. The guard catches a throw,
    // so this line runs either way.
    output->setWriter(nullptr);
    RootedList<ScriptValue>& pairs = probe_.collected();
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      if (probe_.function(pairs[i + 1])) continue;
      // The pairs move to the caller's list and the shared one is emptied before any value is
      // converted, since a nested dynamic object would use the probe for its own pairs.
      entries.push_back(pairs[i]);
      entries.push_back(pairs[i + 1]);
    }
    pairs.clear();
    return true;
  }

  TelemetryScriptValue& out_;
  Toplevel* top_;
  VmCore* core_;
  TelemetryAliasTraitsCache& traits_;
  int32_t swfVersion_;
  MemberProbe probe_;
  RootedList<ScriptValue> held_;  ///< what `seen_` is keyed by stays alive
  std::map<ScriptObject*, TelemetryScriptNode*> seen_;
};

// The converter and its rooted lists are gone when the constructor ends, and the finished tree
// holds no script objects. Object nodes still point into the traits cache, so the cache must
// outlive this value.
TelemetryScriptValue::TelemetryScriptValue(Toplevel* toplevel, ScriptValue value, TelemetryAliasTraitsCache& traits,
                                           int32_t swfVersion) {
  Converter converter(*this, toplevel, traits, swfVersion);
  root_ = converter.convert(value);
}

// Defined here, where ObjectRecord is complete, because destroying the owned records needs the
// full type.
TelemetryScriptValue::~TelemetryScriptValue() = default;

void TelemetryScriptValue::write(TelemetryAmfWriter& w) const { writeNode(w, *root_); }

// Works in two stages: the first switch passes simple values and objects to the writer's own
// methods, the second encodes the remaining complex types by hand once their marker is out.
void TelemetryScriptValue::writeNode(TelemetryAmfWriter& w, const TelemetryScriptNode& n) const {
  switch (n.type) {
    case kMarkFalse:
    case kMarkTrue:
      w.writeBool(n.type == kMarkTrue);
      return;
    case kMarkInteger:
      w.writeInt(n.i);
      return;
    case kMarkDouble:
      w.writeDouble(n.d);
      return;
    case kMarkString:
      w.writeString(n.s.c_str());
      return;
    case kMarkObject: {
      // One record per node is kept and reused, because the writer has to see the same record
      // again to recognise a repeated object.
      auto it = recordOf_.find(&n);
      ObjectRecord* r = it != recordOf_.end() ? it->second : nullptr;
      if (!r) {
        r = records_.emplace_back(std::make_unique<ObjectRecord>(*this, n)).get();
        recordOf_[&n] = r;
      }
      w.writeObject(r);
      return;
    }
    case kMarkDate:
    case kMarkArray:
    case kMarkXmlDocument:
    case kMarkXml:
    case kMarkByteArray:
    case kMarkVectorInt:
    case kMarkVectorUint:
    case kMarkVectorDouble:
    case kMarkVectorObject:
    case kMarkDictionary:
      break;
    default:
      w.writeNull();
      return;
  }
  TelemetryAmfWriter::ValueScope scope(w);
  // False means the node went out before and a reference now stands for it, so no body may follow.
  // The node's address is the identity, which works because convert gives a shared object a single
  // node.
  if (!w.writeMarkerAndReference(n.type, &n)) return;
  uint8_t b[8];
  auto bigEndian = [&](uint64_t v, int bytes) {
    // The most significant byte goes first, as AMF3 requires: the value 258 in four bytes is 0, 0,
    // 1, 2.
    for (int i = 0; i < bytes; ++i) b[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
    w.write(b, size_t(bytes));
  };
  switch (n.type) {
    case kMarkDate: {
      // The low bit set marks an inline value rather than a reference; a date has no length, so
      // the other bits are zero.
      w.writeU29(1);
      uint64_t bits;
      std::memcpy(&bits, &n.d, 8);
      bigEndian(bits, 8);
      return;
    }
    case kMarkXmlDocument:
    case kMarkXml:
    case kMarkByteArray:
      // The length is shifted to make room for the inline bit, so 5 bytes give 11.
      w.writeU29(uint32_t((n.s.size() << 1) | 1));
      w.write(reinterpret_cast<const uint8_t*>(n.s.data()), n.s.size());
      return;
    case kMarkArray:
      // The dense count comes first although the dense elements come last, after the named pairs;
      // a reader depends on this order.
      w.writeU29(uint32_t((n.dense.size() << 1) | 1));
      for (const auto& [name, value] : n.keyed) {
        w.writeStringBody(name.c_str());
        writeNode(w, *value);
      }
      // An inline string of length zero, the empty name that closes the named pairs. It is written
      // even when there are none.
      w.writeU29(1);
      for (const TelemetryScriptNode* e : n.dense) writeNode(w, *e);
      return;
    case kMarkVectorInt:
    case kMarkVectorUint:
    case kMarkVectorDouble: {
      // The count is taken from the list the elements are written from, so the header cannot
      // disagree with the body.
      const size_t count = n.type == kMarkVectorDouble ? n.f64.size() : n.u32.size();
      w.writeU29(uint32_t((count << 1) | 1));
      const uint8_t fixed = n.fixed ? 1 : 0;
      w.write(&fixed, 1);
      if (n.type == kMarkVectorDouble) {
        for (double d : n.f64) {
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          bigEndian(bits, 8);
        }
      } else {
        for (uint32_t u : n.u32) bigEndian(u, 4);
      }
      return;
    }
    case kMarkVectorObject: {
      w.writeU29(uint32_t((n.dense.size() << 1) | 1));
      const uint8_t fixed = n.fixed ? 1 : 0;
      w.write(&fixed, 1);
      w.writeStringBody(n.s.empty() ? "*" : n.s.c_str());
      for (const TelemetryScriptNode* e : n.dense) writeNode(w, *e);
      return;
    }
    case kMarkDictionary: {
      w.writeU29(uint32_t((n.pairs.size() << 1) | 1));
      const uint8_t weak = n.weakKeys ? 1 : 0;
      w.write(&weak, 1);
      for (const auto& [k, v] : n.pairs) {
        writeNode(w, *k);
        writeNode(w, *v);
      }
      return;
    }
    default:
      return;
  }
}

// ---- Back to script values ----

namespace {

class FromTelemetry {
 public:
  explicit FromTelemetry(Toplevel* top) : top_(top), core_(top->core()), held_(top->core()->gc()) {}

  ScriptValue convert(const TelemetryValue& v) {
    // A value object met again (or inside itself) is the script object made for it.
    const TelemetryShared* shared = v.shared();
    if (shared) {
      auto seen = objects_.find(shared);
      // Objects are registered before their contents are converted, so a cycle finds the outer
      // object here instead of recursing without end.
      if (seen != objects_.end()) return held_[seen->second];
    }
    switch (v.type) {
      case 0: return kUndefinedValue;
      case 1: return kNullValue;
      case 2: return kFalseValue;
      case 3: return kTrueValue;
      case 4: return intToValue(v.i);
      case 5: return doubleToValue(core_, v.d);
      case 6: return stringToValue(core_->internUtf8Text(reinterpret_cast<const uint8_t*>(v.s.data()), int32_t(v.s.size())));
      default: break;
    }
    // The types below read their content through the shared object, so a value without one stops
    // here as null.
    if (!shared) return kNullValue;
    switch (v.type) {
      case 8: {
        ClassClosure* date = top_->builtinClass(builtinClassIndex(BuiltinClass::Date));
        // The first slot is the class itself and is not counted as an argument.
        ScriptValue argv[2] = {objectToValue(date), doubleToValue(core_, v.date()->ms())};
        return made(shared, date->construct(1, argv));
      }
      case 9: {
        ClassClosure* arrayClass = top_->builtinClass(builtinClassIndex(BuiltinClass::Array));
        ScriptValue argv[1] = {objectToValue(arrayClass)};
        // Registered while still empty, so elements that refer back to the array resolve to this
        // one.
        ScriptValue array = made(shared, arrayClass->construct(0, argv));
        const TelemetryArray* source = v.array();
        const std::vector<TelemetryValue> dense = source->dense();
        for (size_t i = 0; i < dense.size(); ++i) valueObject(array)->setByIndex(uint32_t(i), convert(dense[i]));
        for (const auto& [key, value] : source->pairs()) top_->setPublicProperty(array, name(key), convert(value));
        return array;
      }
      case 10: {
        const TelemetryObjectValue* object = v.object.get();
        ClassClosure* cls = nullptr;
        if (object->traits && !object->traits->className.empty())
          cls = findClassByAlias(top_, name(object->traits->className));
        // A class name with no registered alias falls back to a plain Object, which still receives
        // the members.
        if (!cls) cls = top_->builtinClass(builtinClassIndex(BuiltinClass::Object));
        ScriptValue argv[1] = {objectToValue(cls)};
        ScriptValue result = made(shared, cls->construct(0, argv));
        // Assigning may run setters of the aliased class, so an exception from content can leave
        // this conversion.
        for (const auto& [member, value] : object->members) top_->setPublicProperty(result, name(member), convert(value));
        return result;
      }
      case 7: {
        // A new legacy document of the text.
        ClassClosure* document = xmlDocumentClass(top_);
        if (!document) return kUndefinedValue;
        ScriptValue argv[2] = {objectToValue(document), stringToValue(name(v.xml()->text()))};
        return made(shared, document->construct(1, argv));
      }
      case 17: {
        // A new Dictionary (strong keys); pairs keyed by anything but a
        // non-null object or string are dropped.
        ClassClosure* dictionary = top_->builtinClass(builtinClassIndex(BuiltinClass::Dictionary));
        ScriptValue argv[2] = {objectToValue(dictionary), kFalseValue};
        ScriptValue result = made(shared, dictionary->construct(1, argv));
        ScriptObject* table = valueObject(result);
        for (const auto& [k, value] : v.dictionary()->entries()) {
          // The key is held because converting the value allocates, and nothing else refers to the
          // key until it is stored in the table.
          ScriptValue key = keep(convert(k));
          const bool usable = (isObjectValue(key) && !isNullValue(key)) || (isStringValue(key) && !isNullValue(key));
          if (!usable) continue;
          ScriptValue converted = keep(convert(value));
          table->setByValue(key, converted);
        }
        return result;
      }
      case 11: {
        // A new XML of the text.
        ClassClosure* xml = top_->builtinClass(builtinClassIndex(BuiltinClass::XML));
        ScriptValue argv[2] = {objectToValue(xml), stringToValue(name(v.xml()->text()))};
        return made(shared, xml->construct(1, argv));
      }
      case 13:
      case 14:
      case 15:
      case 16: {
        // The vector kinds; an object vector comes back untyped.
        const BuiltinClass kind = v.type == 13   ? BuiltinClass::VectorInt
                                  : v.type == 14 ? BuiltinClass::VectorUint
                                  : v.type == 15 ? BuiltinClass::VectorDouble
                                                 : BuiltinClass::VectorObject;
        ClassClosure* cls = top_->builtinClass(builtinClassIndex(kind));
        const std::vector<TelemetryValue> elements = v.vector()->elements();
        // The vector is made at its final length and not fixed, so the loop below just fills
        // existing slots.
        ScriptValue argv[3] = {objectToValue(cls), intToValue(int32_t(elements.size())), kFalseValue};
        ScriptValue result = made(shared, cls->construct(2, argv));
        ScriptObject* vector = valueObject(result);
        for (size_t i = 0; i < elements.size(); ++i) {
          const TelemetryValue& e = elements[i];
          // Unsigned elements are taken from the double field, which can represent the whole range
          // up to 4294967295.
          ScriptValue element = v.type == 14 ? doubleToValue(core_, e.d) : convert(e);
          vector->setByIndex(uint32_t(i), element);
        }
        return result;
      }
      case 12: {
        ByteArrayObject* bytes = ByteArrayClass::newByteArray(top_);
        ScriptValue result = made(shared, objectToValue(bytes));
        const std::vector<uint8_t>& data = v.bytes()->data();
        if (!data.empty()) bytes->core().write(data.data(), uint32_t(data.size()));
        // Writing moved the position to the end; it goes back to the start so that script can read
        // the data at once.
        bytes->core().setPosition(0);
        return result;
      }
      default:
        return kUndefinedValue;
    }
  }

 private:
  String* name(const std::string& text) {
    return core_->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
  }
  ScriptValue keep(ScriptValue v) {
    held_.push_back(v);
    return v;
  }
  ScriptValue made(const TelemetryShared* source, ScriptValue v) {
    keep(v);
    // Stores the place in held_ that keep has just filled, so nothing may be pushed between the
    // two steps.
    objects_[source] = held_.size() - 1;
    return v;
  }

  Toplevel* top_;
  VmCore* core_;
  RootedList<ScriptValue> held_;
  std::map<const TelemetryShared*, size_t> objects_;  ///< where in held_ each object made is
};

}  // namespace

// The objects are held by the local converter, which ends with this call, so the caller has to
// keep the result reachable itself.
ScriptValue fromTelemetryValue(Toplevel* toplevel, const TelemetryValue& value) {
  FromTelemetry from(toplevel);
  return from.convert(value);
}

}  // namespace qz::tlm
