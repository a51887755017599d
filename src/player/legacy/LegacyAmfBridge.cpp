// Legacy objects and values behind the VM's AMF0 codec interfaces.
#include "player/legacy/LegacyAmfBridge.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "player/legacy/LegacyGlobals.h"

namespace qz::legacy {

namespace {

// Lets the AMF0 codec read and build legacy objects without knowing their types.
// LegacyAmfHostAdapter converts values with toAmf and fromAmf and hands out objects as
// ObjectAdapter instances, one per object, held in wrappers_. The way back is a dynamic_cast to
// ObjectAdapter, so an object of another implementation is not recognised. Nested objects are
// wrapped but not walked during conversion, so a cycle does not make toAmf recurse without end.
class ObjectAdapter final : public LegacyAmfObject {
 public:
  ObjectAdapter(LegacyAmfHostAdapter& host, LegacyObject* object) : host_(host), object_(object) {}

  Kind kind() const override {
    switch (object_->kind()) {
      case LegacyKind::kPlain:
      case LegacyKind::kSharedObjectData:
        return Kind::Plain;
      case LegacyKind::kArray:
        return Kind::Array;
      case LegacyKind::kDate:
        return Kind::Date;
      case LegacyKind::kXml:
        return Kind::XmlDocument;
      default:
        return Kind::Other;
    }
  }

  std::vector<LegacyAmfMember> members() override {
    std::vector<LegacyAmfMember> out;
    LegacyPropertyIterator it;
    it.init(object_);
    while (LegacySlot* s = it.next()) {
      LegacyAmfMember m;
      m.name = s->name->text;
      m.value = host_.toAmf(s->value);
      // Members that script does not enumerate are still listed, marked hidden, so the choice to
      // skip them lies with the reader of the list.
      m.hidden = (s->attributes & LegacyAttribute::kDontEnum) != 0;
      m.state = s->marks;
      out.push_back(std::move(m));
    }
    return out;
  }

  bool getOwn(const std::string& name, LegacyAmfValue* out) override {
    LegacySlot* s = object_->findMember(host_.runtime().intern(name));
    if (!s) return false;
    *out = host_.toAmf(s->value);
    return true;
  }

  void put(const std::string& name, const LegacyAmfValue& value) override {
    object_->setMemberByCString(name.c_str(), host_.fromAmf(value), 0);
  }

  void setMemberState(const std::string& name, uint8_t state) override {
    // A name the object lacks is ignored; no member is created to carry the state.
    if (LegacySlot* s = object_->findMember(host_.runtime().intern(name))) s->marks = state;
  }

  LegacyAmfObject* prototype() override {
    LegacyObject* p = object_->getPrototype();
    return p ? host_.wrap(p) : nullptr;
  }

  double time() override {
    if (!object_->nativeData()) return std::numeric_limits<double>::quiet_NaN();
    double t = 0;
    void* bits = object_->nativeData();
    std::memcpy(&t, &bits, sizeof t);
    return t;
  }
  // The bits of the double are stored in the native data pointer itself, and time() copies them
  // back. Nothing is allocated, and the pointer must not be dereferenced. This needs pointers at
  // least as wide as a double.
  void setTime(double t) override {
    void* bits = nullptr;
    std::memcpy(&bits, &t, sizeof t);
    object_->setNativeData(bits);
  }
  std::string xmlText() override { return object_->extension().nativeText; }
  void parseXml(const std::string& text) override { object_->setNativeText(text.c_str()); }

  LegacyObject* object() const { return object_; }

 private:
  LegacyAmfHostAdapter& host_;
  // A plain pointer that holds no reference: the object has to stay alive as long as its adapter
  // is used.
  LegacyObject* object_;
};

}  // namespace

LegacyAmfHostAdapter::~LegacyAmfHostAdapter() = default;

LegacyAmfObject* LegacyAmfHostAdapter::wrap(LegacyObject* object) {
  // Indexing creates an empty slot for a new object, filled just below. A later wrap of the same
  // object returns the same adapter, so the codec can compare pointers to detect repeated objects.
  // The object must not be null, since the adapter's methods use it unchecked.
  auto& slot = wrappers_[object];
  if (!slot) slot = std::make_unique<ObjectAdapter>(*this, object);
  return slot.get();
}

LegacyAmfValue LegacyAmfHostAdapter::toAmf(LegacyValue v) {
  // The switch must see the word that legacyHeld returns, not the one passed in.
  v = legacyHeld(v);
  switch (legacyWordKind(v)) {
    case LegacyTag::kInteger:
    case LegacyTag::kBoxedDouble:
      return LegacyAmfValue::ofNumber(legacyNumberOf(v));
    case LegacyTag::kString:
    case LegacyTag::kName:
      return LegacyAmfValue::ofString(legacyStringOf(v) ? legacyStringOf(v)->text : std::string());
    case 2:
      return LegacyAmfValue::undefined();
    case 10:
      return LegacyAmfValue::null();
    case 18:
      // Both booleans share kind 18; the bit of value 32 in the word tells true from false.
      return LegacyAmfValue::ofBoolean((v & 32) != 0);
    case LegacyTag::kTarget:
      // Only the kind is passed on, without the target, so feeding this value to fromAmf gives
      // undefined.
      return LegacyAmfValue::of(LegacyAmfValue::Kind::DisplayObject);
    case LegacyTag::kObject:
      if (LegacyObject* o = legacyObjectOf(v)) return LegacyAmfValue::ofObject(wrap(o));
      // An object word that yields no object is written as null, not as undefined.
      return LegacyAmfValue::null();
    default:
      return LegacyAmfValue::of(LegacyAmfValue::Kind::Other);
  }
}

LegacyValue LegacyAmfHostAdapter::fromAmf(const LegacyAmfValue& v) {
  switch (v.kind) {
    case LegacyAmfValue::Kind::Null:
      return kLegacyNull;
    case LegacyAmfValue::Kind::Boolean:
      return legacyBooleanWord(v.boolean);
    case LegacyAmfValue::Kind::Number:
      return runtime_.number(v.number);
    case LegacyAmfValue::Kind::String:
      return runtime_.string(v.text);
    case LegacyAmfValue::Kind::Object:
      // A null pointer or an object of another implementation fails the cast and becomes
      // undefined.
      if (auto* a = dynamic_cast<ObjectAdapter*>(v.object)) return runtime_.fromObject(a->object());
      return kLegacyUndefined;
    default:
      return kLegacyUndefined;
  }
}

LegacyAmfObject* LegacyAmfHostAdapter::newObject() {
  LegacyObject* o = runtime_.newObject();
  runtime_.linkToGlobalClass(o, "Object");
  return wrap(o);
}

// Differs from newObject in that it is not linked to the global Object class.
LegacyAmfObject* LegacyAmfHostAdapter::newBareObject() { return wrap(runtime_.newObject()); }

LegacyAmfObject* LegacyAmfHostAdapter::newArray(uint32_t length) {
  LegacyObject* a = runtime_.newArray();
  // The length parameter is signed, so the count is capped first: 0x80000000 would turn negative
  // in the cast and is passed as 0x7FFFFFFF. Zero keeps the new array as it is.
  if (length) a->setLength(int32_t(std::min<uint32_t>(length, 0x7FFFFFFF)), false);
  return wrap(a);
}

LegacyAmfObject* LegacyAmfHostAdapter::newDate() {
  LegacyObject* d = runtime_.newObject();
  // The kind is what ObjectAdapter::kind() reports from, so without it the codec would see a plain
  // object.
  d->setKind(LegacyKind::kDate);
  runtime_.linkToGlobalClass(d, "Date");
  return wrap(d);
}

LegacyAmfObject* LegacyAmfHostAdapter::newXmlDocument() {
  LegacyObject* x = runtime_.newObject();
  x->setKind(LegacyKind::kXml);
  runtime_.linkToGlobalClass(x, "XML");
  return wrap(x);
}

namespace {

// Gives null for a value that is no object or was not wrapped by an ObjectAdapter.
LegacyObject* objectOfAmf(const LegacyAmfValue& value) {
  auto* a = value.kind == LegacyAmfValue::Kind::Object ? dynamic_cast<ObjectAdapter*>(value.object) : nullptr;
  return a ? a->object() : nullptr;
}

}  // namespace

std::string LegacyAmfHostAdapter::registeredClassName(const LegacyAmfValue& function) {
  const LegacyClassRegistry* table = runtime_.registeredClassTable(false);
  return table ? table->nameOf(objectOfAmf(function)) : std::string();
}

bool LegacyAmfHostAdapter::findRegisteredClass(const std::string& name, LegacyAmfValue* function) {
  const LegacyClassRegistry* table = runtime_.registeredClassTable(false);
  LegacyObject* cls = table ? table->find(name) : nullptr;
  // On failure the output value is left untouched, so callers must check the result.
  if (!cls) return false;
  *function = LegacyAmfValue::ofObject(wrap(cls));
  return true;
}

void LegacyAmfHostAdapter::bindToClass(LegacyAmfObject* object, const LegacyAmfValue& function) {
  auto* a = dynamic_cast<ObjectAdapter*>(object);
  LegacyObject* cls = objectOfAmf(function);
  if (!a || !cls) return;
  // The member is written as non-enumerable, so members() reports it as hidden. No constructor
  // runs here; constructWithClass makes that call.
  a->object()->setMemberByCString("constructor", runtime_.fromObject(cls),
                                  LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
  // A class without a "prototype" member leaves the object's present prototype in place.
  if (LegacySlot* p = cls->findMemberByCString("prototype")) a->object()->setPrototypeMember(p->value);
}

bool LegacyAmfHostAdapter::constructWithClass(LegacyAmfObject* object, const LegacyAmfValue& function) {
  auto* a = dynamic_cast<ObjectAdapter*>(object);
  if (!a || !objectOfAmf(function)) return false;
  // The constructor gets no arguments and the existing object as its receiver. The method returns
  // false on this path too, so the result does not tell whether the call was made.
  runtime_.callFunction(runtime_.fromObject(objectOfAmf(function)), runtime_.fromObject(a->object()), nullptr, 0, true);
  // No display change is tracked for a constructor of the legacy layer.
  return false;
}

bool LegacyAmfHostAdapter::isFunction(const LegacyAmfValue& value) {
  auto* a = value.kind == LegacyAmfValue::Kind::Object ? dynamic_cast<ObjectAdapter*>(value.object) : nullptr;
  return a && a->object()->isCallable();
}

bool LegacyAmfHostAdapter::sameName(const std::string& a, const std::string& b) {
  if (runtime_.caseSensitive()) return a == b;
  // Without case sensitivity both texts are interned first, because the caseless comparison takes
  // names and not raw strings.
  return legacySameNameCaseless(runtime_.intern(a), runtime_.intern(b));
}

}  // namespace qz::legacy
