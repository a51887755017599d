/*
 * Decodes AMF3 values from a byte stream and holds them as counted, shareable objects.
 * readTopLevel drives readValue, which recurses through readObject and readComposite; a composite
 * enters objects_ before its contents are read, so that an inner reference can name it. The string
 * and traits tables outlast a value, while objects_ is emptied after each top-level one. When a
 * reference names an object still being read, the objects under construction join one group with a
 * single count and are later freed together. A value cut short is rolled back and read again; a
 * format error stops the reader for good.
 */
#include "diagnostics/telemetry/TelemetryAmfReader.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

namespace qz::tlm {

// ---- value objects ----

namespace detail {

// The result has to be kept with the reference and handed back to releaseShared, as TelemetryRef
// does in counted_; otherwise a reference taken while the group was pending would later take away
// a count it never added.
bool retainShared(TelemetryShared* object) {
  if (TelemetryCycleGroup* group = object->group_) {
    if (group->pending_) return false;
    ++group->count_;
    return true;
  }
  ++object->count_;
  return true;
}

void releaseShared(TelemetryShared* object, bool counted) {
  // Returns before touching the object, which matters when the reader's table is emptied: an
  // uncounted entry there may point at a member already freed with its group.
  if (!counted) return;
  if (TelemetryCycleGroup* group = object->group_) {
    // While the group is being destroyed its members release one another; ignoring that keeps the
    // count from reaching 0 a second time.
    if (group->dying_) return;
    // A pending group may fall to 0 and stay alive, since its objects are still being filled;
    // activate() makes up for the check.
    if (--group->count_ == 0 && !group->pending_) group->destroy();
    return;
  }
  if (--object->count_ == 0) delete object;
}

}  // namespace detail

// Moves the object's count into the group: a count of 2 joined by an object with 1 becomes 3. The
// references already taken stay marked as counted and are later released against the group.
// Joining twice does nothing.
void TelemetryCycleGroup::join(TelemetryShared* object) {
  if (object->group_) return;
  // The references counted on the object so far are references from outside.
  count_ += object->count_;
  object->count_ = 0;
  object->group_ = this;
  members_.push_back(object);
}

void TelemetryCycleGroup::activate() {
  pending_ = false;
  // With no outside reference left, no later release would come to free the group, so it has to go
  // now.
  if (count_ == 0) destroy();
}

void TelemetryCycleGroup::destroy() {
  dying_ = true;
  // Every member lets go of what it holds while all of them still stand.
  for (TelemetryShared* m : members_) m->dropHeld();
  for (TelemetryShared* m : members_) delete m;
  delete this;
}

// The type is taken from the object's own marker, which keeps the casts behind array(), vector()
// and the other accessors valid. Taking the value adds a reference, so a new object is owned from
// here on.
TelemetryValue TelemetryValue::of(TelemetryShared* composite) {
  TelemetryValue v;
  v.type = composite->marker();
  v.composite.reset(composite);
  return v;
}

TelemetryValue TelemetryValue::of(TelemetryObjectValue* object) {
  TelemetryValue v;
  v.type = 10;
  v.object.reset(object);
  return v;
}

TelemetryValue TelemetryValue::ofInt(int32_t n) {
  TelemetryValue v;
  v.type = 4;
  v.i = n;
  return v;
}

TelemetryValue TelemetryValue::ofString(std::string text) {
  TelemetryValue v;
  v.type = 6;
  v.s = std::move(text);
  return v;
}

TelemetryShared* TelemetryValue::shared() const {
  if (object) return object.get();
  return composite.get();
}

namespace {
template <typename T>
T* sharedAs(const TelemetryValue& v, uint8_t lo, uint8_t hi) {
  // The marker range is the only check before the static_cast, so a value's type must agree with
  // the class of its composite.
  return v.composite && v.type >= lo && v.type <= hi ? static_cast<T*>(v.composite.get()) : nullptr;
}
}  // namespace

TelemetryArray* TelemetryValue::array() const { return sharedAs<TelemetryArray>(*this, 9, 9); }
TelemetryVector* TelemetryValue::vector() const { return sharedAs<TelemetryVector>(*this, 13, 16); }
TelemetryDictionary* TelemetryValue::dictionary() const { return sharedAs<TelemetryDictionary>(*this, 17, 17); }
TelemetryByteArray* TelemetryValue::bytes() const { return sharedAs<TelemetryByteArray>(*this, 12, 12); }
TelemetryDate* TelemetryValue::date() const { return sharedAs<TelemetryDate>(*this, 8, 8); }
TelemetryXml* TelemetryValue::xml() const {
  // The two XML markers, 7 and 11, have other types between them, so the range test of sharedAs
  // does not fit.
  return composite && (type == 7 || type == 11) ? static_cast<TelemetryXml*>(composite.get()) : nullptr;
}

std::vector<TelemetryValue> TelemetryValue::dense() const {
  if (TelemetryArray* a = array()) return a->dense();
  if (TelemetryVector* v = vector()) return v->elements();
  std::vector<TelemetryValue> out;
  if (TelemetryDictionary* d = dictionary()) {
    for (const auto& [k, value] : d->entries()) {
      out.push_back(k);
      out.push_back(value);
    }
  }
  return out;
}

std::string TelemetryValue::text() const {
  if (TelemetryXml* x = xml()) return x->text();
  // Built from the two ends of the data, so zero bytes inside the array are kept.
  if (TelemetryByteArray* b = bytes()) return std::string(b->data().begin(), b->data().end());
  return s;
}

size_t TelemetryByteArray::read(uint8_t* out, size_t count) {
  const size_t n = std::min(count, available());
  std::memcpy(out, data_.data() + readPos_, n);
  readPos_ += n;
  return n;
}

namespace {

// Writes seven bits to a byte, highest first, with the top bit set when more follow: 300 becomes
// 0x82 0x2C. The mask keeps the low 29 bits, so -1 goes in as 0x1FFFFFFF.
void putU29(TelemetryByteArray& b, uint32_t v) {
  uint8_t out[4];
  size_t n;
  v &= 0x1FFFFFFF;
  if (v < 0x80) {
    out[0] = uint8_t(v);
    n = 1;
  } else if (v < 0x4000) {
    out[0] = uint8_t((v >> 7) | 0x80), out[1] = uint8_t(v & 0x7F);
    n = 2;
  } else if (v < 0x200000) {
    out[0] = uint8_t((v >> 14) | 0x80), out[1] = uint8_t(((v >> 7) & 0x7F) | 0x80), out[2] = uint8_t(v & 0x7F);
    n = 3;
  } else {
    // The fourth byte carries eight bits and no continuation flag, hence shifts of 22, 15 and 8
    // where steps of seven would give 21, 14 and 7.
    out[0] = uint8_t((v >> 22) | 0x80), out[1] = uint8_t(((v >> 15) & 0x7F) | 0x80);
    out[2] = uint8_t(((v >> 8) & 0x7F) | 0x80), out[3] = uint8_t(v & 0xFF);
    n = 4;
  }
  b.write(out, n);
}

// Undoes putU29: 0x82 0x2C gives 2 * 128 + 44 = 300. When the bytes run out, pos has already moved
// past those read, so a caller that wants to try again must restore it.
bool getU29(const std::vector<uint8_t>& bytes, size_t& pos, uint32_t& v) {
  v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= bytes.size()) return false;
    const uint8_t b = bytes[pos++];
    if (i == 3) {
      v = (v << 8) | b;
      return true;
    }
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

}  // namespace

void TelemetryArray::encode(TelemetryByteArray& buffer, const TelemetryValue& v) {
  uint8_t m = v.type;
  switch (v.type) {
    case 0:
    case 1:
      m = 1;  // undefined goes in as null, as everywhere on this stream
      buffer.write(&m, 1);
      return;
    case 2:
    case 3:
      buffer.write(&m, 1);
      return;
    case 4:
      buffer.write(&m, 1);
      putU29(buffer, static_cast<uint32_t>(v.i));
      return;
    case 5: {
      buffer.write(&m, 1);
      uint64_t bits;
      std::memcpy(&bits, &v.d, 8);
      uint8_t b[8];
      // Most significant byte first, the order in which decode puts the bits together again.
      for (int k = 0; k < 8; ++k) b[k] = uint8_t(bits >> (56 - 8 * k));
      buffer.write(b, 8);
      return;
    }
    case 6: {
      buffer.write(&m, 1);
      // The empty string is written as 1 and takes no place in the table. Table references are
      // even numbers, the index shifted left by one, so decode can tell the two apart.
      if (v.s.empty()) {
        putU29(buffer, 1);
        return;
      }
      // A string seen before reuses its index: the third distinct one gets index 2 and is written
      // as 4 each time. The index is taken before the push, so both tables must grow together.
      auto [at, fresh] = stringIndex_.emplace(v.s, uint32_t(strings_.size()));
      if (fresh) strings_.push_back(v.s);
      putU29(buffer, at->second << 1);
      return;
    }
    default: {
      TelemetryShared* o = v.shared();
      // A composite type with no object behind it goes in as null, since there is nothing to refer
      // to.
      if (!o) {
        m = 1;
        buffer.write(&m, 1);
        return;
      }
      // Every value object is a reference into the array's own table, which holds it.
      buffer.write(&m, 1);
      // Looked up by address, so the same object added twice is one entry. The copy in objects_
      // normally keeps the object alive, and inside a cycle the group does, so the address is not
      // reused meanwhile.
      auto [at, fresh] = objectIndex_.emplace(o, uint32_t(objects_.size()));
      if (fresh) objects_.push_back(v);
      putU29(buffer, at->second << 1);
      return;
    }
  }
}

bool TelemetryArray::decode(const std::vector<uint8_t>& bytes, size_t& pos, TelemetryValue& out) const {
  out = TelemetryValue();
  if (pos >= bytes.size()) return false;
  out.type = bytes[pos++];
  uint32_t u = 0;
  switch (out.type) {
    case 1:
    case 2:
    case 3:
      return true;
    case 4:
      if (!getU29(bytes, pos, u)) return false;
      // Moves bit 28 up to the sign bit and back, which restores negative numbers: 0x1FFFFFFF
      // becomes -1.
      out.i = static_cast<int32_t>(u << 3) >> 3;
      return true;
    case 5: {
      if (bytes.size() - pos < 8) return false;
      uint64_t bits = 0;
      for (int k = 0; k < 8; ++k) bits = (bits << 8) | bytes[pos++];
      std::memcpy(&out.d, &bits, 8);
      return true;
    }
    case 6:
      if (!getU29(bytes, pos, u)) return false;
      if (u == 1) return true;
      if ((u >> 1) >= strings_.size()) return false;
      out.s = strings_[u >> 1];
      return true;
    default:
      if (!getU29(bytes, pos, u) || (u >> 1) >= objects_.size()) return false;
      // Replaces the whole value, type included, with the one stored in the table.
      out = objects_[u >> 1];
      return true;
  }
}

void TelemetryArray::appendDense(const TelemetryValue& value) {
  encode(dense_, value);
  ++denseCount_;
}

void TelemetryArray::appendPair(const std::string& key, const TelemetryValue& value) {
  encode(pairs_, TelemetryValue::ofString(key));
  encode(pairs_, value);
  ++pairCount_;
}

std::vector<TelemetryValue> TelemetryArray::dense() const {
  // Sized from the count beforehand, so if decoding stops early the remaining elements are
  // undefined values and the length still matches denseCount().
  std::vector<TelemetryValue> out(denseCount_);
  size_t pos = 0;
  for (TelemetryValue& v : out)
    if (!decode(dense_.data(), pos, v)) break;
  return out;
}

std::vector<std::pair<std::string, TelemetryValue>> TelemetryArray::pairs() const {
  std::vector<std::pair<std::string, TelemetryValue>> out(pairCount_);
  size_t pos = 0;
  for (auto& [key, v] : out) {
    TelemetryValue k;
    if (!decode(pairs_.data(), pos, k) || !decode(pairs_.data(), pos, v)) break;
    key = k.s;
  }
  return out;
}

// The encoded buffers stay, but the object indexes in them no longer resolve, so an array is not
// to be read after this. Strings hold no references and can wait for the destructor.
void TelemetryArray::dropHeld() {
  objects_.clear();
  objectIndex_.clear();
}

std::vector<TelemetryValue> TelemetryVector::elements() const {
  std::vector<TelemetryValue> out;
  if (marker() == 16) {
    for (const TelemetryRef<TelemetryArray>& e : elements_) {
      std::vector<TelemetryValue> one = e->dense();
      // A wrapper that yields nothing still counts as one undefined element, so positions agree
      // with count().
      if (one.empty()) one.resize(1);
      out.push_back(std::move(one.front()));
    }
    return out;
  }
  for (double n : numbers_) {
    TelemetryValue v;
    if (marker() == 15) {
      v.type = 5;
      v.d = n;
    } else {
      v.type = 4;
      // Goes through 64 bits because converting a double beyond the int range straight to int32_t
      // is undefined. For marker 14, 4294967295 gives i = -1, and d keeps the unsigned number.
      v.i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(n)));
      if (marker() == 14) v.d = n;
    }
    out.push_back(std::move(v));
  }
  return out;
}

void TelemetryVector::appendElement(const TelemetryValue& v) {
  // Each element gets an array of its own, with its own string and object tables; the vector holds
  // the reference and dropHeld lets it go.
  TelemetryRef<TelemetryArray> element(new TelemetryArray(false));
  element->appendDense(v);
  elements_.push_back(std::move(element));
}

namespace {
// What makes two dictionary keys one: undefined and null are one key, booleans,
// integers, numbers and strings are equal by value within their type (1 and 1.0
// stay two keys), value objects by identity. Empty: a key no other equals (a NaN).
std::string dictionaryKeyIdentity(const TelemetryValue& k) {
  // The letter in front keeps the types apart: integer 1 gives "i1" and string "1" gives "s1". An
  // empty string key gives "s", so an empty result is left to mean NaN alone.
  switch (k.type) {
    case 0:
    case 1: return "n";
    case 2: return "f";
    case 3: return "t";
    case 4: return "i" + std::to_string(k.i);
    case 5: {
      if (std::isnan(k.d)) return {};
      uint64_t bits;
      const double d = k.d == 0 ? 0.0 : k.d;  // 0 and -0 are one value
      std::memcpy(&bits, &d, 8);
      return "d" + std::to_string(bits);
    }
    case 6: return "s" + k.s;
    default: {
      const TelemetryShared* object = k.shared();
      return object ? "o" + std::to_string(reinterpret_cast<uintptr_t>(object)) : "n";
    }
  }
}
}  // namespace

void TelemetryDictionary::set(const TelemetryValue& key, const TelemetryValue& value) {
  const std::string identity = dictionaryKeyIdentity(key);
  if (!identity.empty()) {
    // The position is noted before the entry is appended below, so nothing may be added in
    // between. Entries are not removed singly, which keeps the noted positions right.
    auto [at, fresh] = index_.emplace(identity, entries_.size());
    if (!fresh) {
      entries_[at->second].second = value;
      return;
    }
  }
  entries_.emplace_back(key, value);
}

const TelemetryValue* TelemetryObjectValue::member(const std::string& name) const {
  for (const auto& [n, v] : members)
    if (n == name) return &v;
  return nullptr;
}

std::unique_ptr<TelemetryRequest> TelemetryRequest::from(const TelemetryValue& value) {
  if (value.type != 10 || !value.object || !value.object->traits || value.object->traits->className != ".request")
    return nullptr;
  auto r = std::make_unique<TelemetryRequest>();
  const auto& traits = *value.object->traits;
  // Only the sealed members count; anything else is skipped.
  for (size_t i = 0; i < traits.members.size() && i < value.object->members.size(); ++i) {
    // Sealed members come first in the list, in the order of the traits, so the index bound above
    // leaves the dynamic ones out.
    const auto& [name, v] = value.object->members[i];
    if (name == "method") {
      r->hasMethod_ = v.type == 6;
      r->method_ = r->hasMethod_ ? v.s : std::string();
    } else if (name == "params") {
      if (v.type == 0 || v.type == 1) {
        r->hasParams_ = false;
      } else if (TelemetryArray* array = v.array()) {
        r->hasParams_ = true;
        // Takes the dense elements only; the array's named pairs are not passed on.
        r->params_ = array->dense();
      } else {
        r->hasParams_ = true;
        r->params_.assign(1, v);
      }
    } else if (name == "id") {
      if (v.type == 4 || v.type == 5) {
        r->hasId_ = true;
        // A fractional id is cut toward zero, 7.9 to 7. One that is not finite or is too large
        // becomes 0 and still counts as given; the check comes first because the cast would be
        // undefined for it.
        r->id_ = v.type == 4 ? v.i : static_cast<int32_t>(std::isfinite(v.d) && std::fabs(v.d) < 2147483648.0 ? v.d : 0);
      } else {
        r->hasId_ = false;
        r->id_ = -1;
      }
    }
  }
  return r;
}

bool TelemetryAmfReader::readByte(uint8_t& b) {
  if (pos_ >= data_.size()) return fail(2);
  b = data_[pos_++];
  return true;
}

bool TelemetryAmfReader::readU29(uint32_t& v) {
  if (getU29(data_, pos_, v)) return true;
  v = 0;
  return fail(2);
}

// With the low bit clear the number is a table index, otherwise a length: 0x07 means three bytes
// follow, 0x04 means string 2.
bool TelemetryAmfReader::readStringBody(std::string& out) {
  uint32_t u;
  if (!readU29(u)) return false;
  if (!(u & 1)) {
    // Reported as a format error and not as missing data, since more bytes could not make the
    // index valid.
    if ((u >> 1) >= strings_.size()) return fail(1);
    out = strings_[u >> 1];
    return true;
  }
  size_t len = u >> 1;
  // The empty string takes no table index, so adding it would shift the indexes of the strings
  // after it.
  if (len == 0) {
    out.clear();
    return true;
  }
  if (data_.size() - pos_ < len) return fail(2);
  out.assign(reinterpret_cast<const char*>(data_.data() + pos_), len);
  pos_ += len;
  strings_.push_back(out);
  return true;
}

namespace {
void readBigEndian(const uint8_t* p, size_t n, uint64_t& v) {
  v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
}
}  // namespace

TelemetryAmfReader::~TelemetryAmfReader() { endRead(); }

// From here the table owns the new object, so a caller may return early on failure without
// deleting it. The four markers tested hold no other values, cannot be part of a cycle, and keep
// counts of their own.
void TelemetryAmfReader::beginObject(TelemetryShared* object) {
  if (group_ && object->marker() != 7 && object->marker() != 8 && object->marker() != 11 && object->marker() != 12)
    group_->join(object);  // made inside a cycle's read: it may hold its members
  TelemetryValue entry;
  entry.type = object->marker();
  if (object->marker() == 10) {
    entry.object.reset(static_cast<TelemetryObjectValue*>(object));
  } else {
    entry.composite.reset(object);
  }
  objects_.push_back(std::move(entry));
  building_.push_back(object);
}

void TelemetryAmfReader::endObject() {
  building_.pop_back();
  // When the outermost object ends, the group is complete. The table still holds that object, so
  // activate() does not find a count of 0 and free the value before it is returned.
  if (building_.empty() && group_) {
    TelemetryCycleGroup* group = group_;
    group_ = nullptr;
    group->activate();
  }
}

void TelemetryAmfReader::endRead() {
  building_.clear();
  if (TelemetryCycleGroup* group = group_) {
    // A read that failed inside a cycle: the table's references end it.
    group_ = nullptr;
    // Must come before the table is emptied: while the group is pending, a count that falls to 0
    // frees nothing.
    group->activate();
  }
  objects_.clear();
}

bool TelemetryAmfReader::referTo(uint32_t index, uint8_t marker, TelemetryValue& out) {
  (void)marker;  // a reference names its object whatever the marker before it
  if (index >= objects_.size()) return fail(1);
  TelemetryShared* target = objects_[index].shared();
  for (size_t i = 0; i < building_.size(); ++i) {
    if (building_[i] != target) continue;
    // A value that holds itself, through the ones read inside it: one group.
    if (!group_) group_ = new TelemetryCycleGroup();
    // Joins all the objects being read, including those further out than the target. If A holds B
    // and B refers to itself, A and B share one group and are freed together.
    for (TelemetryShared* b : building_) group_->join(b);
    break;
  }
  out = objects_[index];
  return true;
}

namespace {
// Ends a value object's read however the read ends.
class Building {
 public:
  explicit Building(std::function<void()> end) : end_(std::move(end)) {}
  ~Building() { end_(); }

 private:
  std::function<void()> end_;
};
}  // namespace

bool TelemetryAmfReader::readObject(TelemetryValue& out, int depth) {
  uint32_t u;
  if (!readU29(u)) return false;
  if (!(u & 1)) return referTo(u >> 1, 10, out);
  std::shared_ptr<const TelemetryReadTraits> traits;
  // The low bits choose the form: 0x05 names traits 1 from the table. An inline header such as
  // 0x2B has its dynamic bit set and 2 sealed members.
  if ((u & 3) == 1) {
    if ((u >> 2) >= traits_.size()) return fail(1);
    traits = traits_[u >> 2];
  } else {
    auto t = std::make_shared<TelemetryReadTraits>();
    if (!readStringBody(t->className)) return false;
    t->dynamic = (u & 0x08) != 0;
    uint32_t count = u >> 4;
    // A name takes at least one byte, so a count above the bytes left cannot be met yet; checking
    // first avoids starting on a long list.
    if (count > data_.size() - pos_) return fail(2);
    for (uint32_t i = 0; i < count; ++i) {
      std::string name;
      if (!readStringBody(name)) return false;
      t->members.push_back(std::move(name));
    }
    // Added before the member values are read, because an object among them may already refer to
    // these traits by index.
    traits_.push_back(t);
    traits = t;
  }
  auto* object = new TelemetryObjectValue();
  object->traits = traits;
  beginObject(object);
  {
    // Ends with the inner block, before out is set. Were the group still pending then, out would
    // count nothing and the value could be freed when the table is emptied.
    Building building([this] { endObject(); });
    for (const std::string& name : traits->members) {
      TelemetryValue v;
      if (!readValue(v, depth + 1)) return false;
      object->members.emplace_back(name, std::move(v));
    }
    if (traits->dynamic) {
      // Dynamic members follow as name and value until an empty name ends them.
      for (;;) {
        std::string name;
        if (!readStringBody(name)) return false;
        if (name.empty()) break;
        TelemetryValue v;
        if (!readValue(v, depth + 1)) return false;
        object->members.emplace_back(std::move(name), std::move(v));
      }
    }
  }
  // Taken after the read ended, so that it counts on a cycle now complete.
  out = TelemetryValue::of(object);
  return true;
}

bool TelemetryAmfReader::readComposite(uint8_t marker, TelemetryValue& out, int depth) {
  uint32_t u;
  if (!readU29(u)) return false;
  if (!(u & 1)) return referTo(u >> 1, marker, out);
  // What n counts depends on the marker: bytes for XML and byte arrays, dense elements for arrays,
  // elements for vectors, pairs for dictionaries. A date does not use it.
  const uint32_t n = u >> 1;
  uint64_t bits;
  if (marker == 8) {
    if (data_.size() - pos_ < 8) return fail(2);
    readBigEndian(data_.data() + pos_, 8, bits);
    pos_ += 8;
    double ms;
    std::memcpy(&ms, &bits, 8);
    auto* date = new TelemetryDate(ms);
    // Nothing is read inside a date, yet it has to take its place in the table, or later reference
    // indexes would be off by one.
    beginObject(date);
    endObject();
    out = TelemetryValue::of(date);
    return true;
  }
  if (marker == 7 || marker == 11 || marker == 12) {
    if (data_.size() - pos_ < n) return fail(2);
    TelemetryShared* made;
    if (marker == 12) {
      auto* bytes = new TelemetryByteArray();
      bytes->write(data_.data() + pos_, n);
      made = bytes;
    } else {
      made = new TelemetryXml(std::string(reinterpret_cast<const char*>(data_.data() + pos_), n), marker == 7);
    }
    pos_ += n;
    beginObject(made);
    endObject();
    out = TelemetryValue::of(made);
    return true;
  }
  TelemetryShared* made = nullptr;
  if (marker == 9) {
    auto* array = new TelemetryArray(true);
    made = array;
    beginObject(array);
    Building building([this] { endObject(); });
    // Named pairs come first, up to an empty key; the n dense elements follow.
    for (;;) {
      std::string key;
      if (!readStringBody(key)) return false;
      if (key.empty()) break;
      TelemetryValue v;
      if (!readValue(v, depth + 1)) return false;
      array->appendPair(key, v);
    }
    if (n > data_.size() - pos_) return fail(2);
    for (uint32_t i = 0; i < n; ++i) {
      TelemetryValue v;
      if (!readValue(v, depth + 1)) return false;
      array->appendDense(v);
    }
  } else if (marker >= 13 && marker <= 16) {
    uint8_t fixed;
    if (!readByte(fixed)) return false;
    auto* vector = new TelemetryVector(marker, fixed != 0);
    made = vector;
    beginObject(vector);
    Building building([this] { endObject(); });
    if (marker == 16) {
      std::string typeName;
      if (!readStringBody(typeName)) return false;
      vector->setTypeName(typeName);
      if (n > data_.size() - pos_) return fail(2);
      for (uint32_t i = 0; i < n; ++i) {
        TelemetryValue v;
        if (!readValue(v, depth + 1)) return false;
        vector->appendElement(v);
      }
    } else {
      const size_t width = marker == 15 ? 8 : 4;
      // Compares in whole elements: 20 bytes left hold two doubles, so n = 3 has to wait for more.
      if ((data_.size() - pos_) / width < n) return fail(2);
      for (uint32_t i = 0; i < n; ++i) {
        readBigEndian(data_.data() + pos_, width, bits);
        pos_ += width;
        double d;
        if (marker == 15) {
          std::memcpy(&d, &bits, 8);
        } else if (marker == 14) {
          // The same four bytes FF FF FF FF give 4294967295 here and -1 for marker 13.
          d = static_cast<uint32_t>(bits);
        } else {
          d = static_cast<int32_t>(static_cast<uint32_t>(bits));
        }
        vector->appendNumber(d);
      }
    }
  } else {  // dictionary
    // At least the weak flag's byte is needed, even for an empty dictionary. This is only a lower
    // bound; the reads below check for themselves.
    if (data_.size() - pos_ < (n | 1)) return fail(2);
    uint8_t weak;
    if (!readByte(weak)) return false;
    auto* dictionary = new TelemetryDictionary(weak != 0);
    made = dictionary;
    beginObject(dictionary);
    Building building([this] { endObject(); });
    for (uint32_t i = 0; i < n; ++i) {
      TelemetryValue k, v;
      if (!readValue(k, depth + 1) || !readValue(v, depth + 1)) return false;
      dictionary->set(k, v);
    }
  }
  // The branch's Building has ended by now, so this reference counts even if the value closed a
  // cycle. Until here the table kept the object alive.
  out = TelemetryValue::of(made);
  return true;
}

bool TelemetryAmfReader::readValue(TelemetryValue& out, int depth) {
  // Bounds the recursion, as each level of nesting uses stack: depths 0 to 64 are read, and the
  // next one is a format error.
  if (depth > kMaxDepth) return fail(1);
  uint8_t marker;
  if (!readByte(marker)) return false;
  out = TelemetryValue();
  out.type = marker;
  switch (marker) {
    case 0:
    case 1:
    case 2:
    case 3:
      return true;
    case 4: {
      uint32_t u;
      if (!readU29(u)) return false;
      out.i = static_cast<int32_t>(u << 3) >> 3;
      return true;
    }
    case 5: {
      if (data_.size() - pos_ < 8) return fail(2);
      uint64_t bits;
      readBigEndian(data_.data() + pos_, 8, bits);
      pos_ += 8;
      std::memcpy(&out.d, &bits, 8);
      return true;
    }
    case 6:
      return readStringBody(out.s);
    case 10:
      return readObject(out, depth);
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
      return readComposite(marker, out, depth);
    default:
      // Past the last marker: not a value of this format.
      return fail(1);
  }
}

bool TelemetryAmfReader::readTopLevel(TelemetryValue& out) {
  if (failed_ || pos_ >= data_.size()) return false;
  // Remembers where the value began and how long the lasting tables were, so that an incomplete
  // read can be undone.
  size_t markPos = pos_, markStrings = strings_.size(), markTraits = traits_.size();
  error_ = 0;
  bool ok = readValue(out, 0);
  // Drops whatever was read in part before endRead, so that no reference from out keeps it alive.
  if (!ok) out = TelemetryValue();
  endRead();
  if (ok) {
    compact();
    return true;
  }
  if (error_ == 2) {
    // Incomplete: read it again from its first byte when more has arrived.
    pos_ = markPos;
    // Strings and traits added by the partial read have to go, since reading the value again adds
    // them again and would shift the later indexes.
    strings_.resize(markStrings);
    traits_.resize(markTraits);
    error_ = 0;
    // A value that fills the buffer and is still incomplete could never finish, so the room
    // doubles, 1024 to 2048 and so on, until kMaxBuffer is reached.
    if (pending() >= capacity_ && capacity_ < kMaxBuffer) capacity_ *= 2;
    return false;
  }
  // Where the next value starts is unknown after a format error, so no further reads are tried.
  failed_ = true;
  return false;
}

void TelemetryAmfReader::compact() {
  if (pos_ == 0) return;
  data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(pos_));
  // Keeps consumed() steady: with 100 bytes read, the base grows by 100 as pos_ returns to 0.
  consumedBase_ += pos_;
  pos_ = 0;
}

size_t TelemetryAmfReader::footprint() const {
  // An estimate: each table slot counts as one pointer, and the text of the strings is not
  // included.
  return capacity_ + (strings_.capacity() + traits_.capacity() + objects_.capacity()) * sizeof(void*) + 168;
}

}  // namespace qz::tlm
