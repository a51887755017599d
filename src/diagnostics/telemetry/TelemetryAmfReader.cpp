#include "diagnostics/telemetry/TelemetryAmfReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace qz::tlm {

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
    const auto& [name, v] = value.object->members[i];
    if (name == "method") {
      r->hasMethod_ = v.type == 6;
      r->method_ = r->hasMethod_ ? v.s : std::string();
    } else if (name == "params") {
      if (v.type == 0 || v.type == 1) {
        r->hasParams_ = false;
      } else if (v.type == 9) {
        r->hasParams_ = true;
        r->params_ = v.dense;
      } else {
        r->hasParams_ = true;
        r->params_.assign(1, v);
      }
    } else if (name == "id") {
      if (v.type == 4 || v.type == 5) {
        r->hasId_ = true;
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
  v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!readByte(b)) {
      v = 0;
      return false;
    }
    if (i == 3) {
      v = (v << 8) | b;
      return true;
    }
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

bool TelemetryAmfReader::readStringBody(std::string& out) {
  uint32_t u;
  if (!readU29(u)) return false;
  if (!(u & 1)) {
    if ((u >> 1) >= strings_.size()) return fail(1);
    out = strings_[u >> 1];
    return true;
  }
  size_t len = u >> 1;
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
bool readBigEndian(const uint8_t* p, size_t n, uint64_t& v) {
  v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return true;
}

// What makes two dictionary keys one: undefined and null are one key, booleans,
// integers, numbers and strings are equal by value within their type (1 and 1.0
// stay two keys), objects by identity. Empty: a key no other equals (a NaN, or a
// composite read as a copy, whose identity is lost).
std::string dictionaryKeyIdentity(const TelemetryValue& k) {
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
    case 10: {
      const auto object = k.objectRef();
      return object ? "o" + std::to_string(reinterpret_cast<uintptr_t>(object.get())) : "n";
    }
    default: return {};
  }
}
}  // namespace

bool TelemetryAmfReader::readObject(TelemetryValue& out, int depth) {
  uint32_t u;
  if (!readU29(u)) return false;
  if (!(u & 1)) {
    uint32_t index = u >> 1;
    if (index >= objects_.size()) return fail(1);
    if (objects_[index].type == 0xFF) {
      // An object still being read: a cycle, held weakly by the reference.
      if (objects_[index].cycle.expired()) return fail(1);
      out.type = 10;
      out.cycle = objects_[index].cycle;
      return true;
    }
    out = objects_[index];
    return true;
  }
  std::shared_ptr<const TelemetryReadTraits> traits;
  if ((u & 3) == 1) {
    if ((u >> 2) >= traits_.size()) return fail(1);
    traits = traits_[u >> 2];
  } else {
    auto t = std::make_shared<TelemetryReadTraits>();
    if (!readStringBody(t->className)) return false;
    t->dynamic = (u & 0x08) != 0;
    uint32_t count = u >> 4;
    if (count > data_.size() - pos_) return fail(2);
    for (uint32_t i = 0; i < count; ++i) {
      std::string name;
      if (!readStringBody(name)) return false;
      t->members.push_back(std::move(name));
    }
    traits_.push_back(t);
    traits = t;
  }
  size_t slot = objects_.size();
  TelemetryValue placeholder;
  placeholder.type = 0xFF;
  objects_.push_back(placeholder);
  objectValues_.push_back(0);  // shared by a reference, not copied
  auto object = std::make_shared<TelemetryObjectValue>();
  object->traits = traits;
  objects_[slot].cycle = object;
  for (const std::string& name : traits->members) {
    TelemetryValue v;
    if (!readValue(v, depth + 1)) return false;
    object->members.emplace_back(name, std::move(v));
  }
  if (traits->dynamic) {
    for (;;) {
      std::string name;
      if (!readStringBody(name)) return false;
      if (name.empty()) break;
      TelemetryValue v;
      if (!readValue(v, depth + 1)) return false;
      object->members.emplace_back(std::move(name), std::move(v));
    }
  }
  out.type = 10;
  out.object = std::move(object);
  objects_[slot] = out;
  return true;
}

bool TelemetryAmfReader::readValue(TelemetryValue& out, int depth) {
  if (depth > kMaxDepth) return fail(1);
  ++values_;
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
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
      if (marker == 10) break;
      uint32_t u;
      if (!readU29(u)) return false;
      if (!(u & 1)) {
        if ((u >> 1) >= objects_.size()) return fail(1);
        if (objects_[u >> 1].type == 0xFF) return fail(1);
        // A reference copies what it refers to.
        copied_ += objectValues_[u >> 1];
        if (copied_ > kMaxCopiedValues) return fail(1);
        values_ += objectValues_[u >> 1];
        out = objects_[u >> 1];
        return true;
      }
      size_t slot = objects_.size();
      const uint64_t valuesBefore = values_;
      TelemetryValue placeholder;
      placeholder.type = 0xFF;
      objects_.push_back(placeholder);
      objectValues_.push_back(0);
      uint32_t n = u >> 1;
      if (marker == 8) {
        if (data_.size() - pos_ < 8) return fail(2);
        uint64_t bits;
        readBigEndian(data_.data() + pos_, 8, bits);
        pos_ += 8;
        std::memcpy(&out.d, &bits, 8);
      } else if (marker == 7 || marker == 11 || marker == 12) {
        if (data_.size() - pos_ < n) return fail(2);
        out.s.assign(reinterpret_cast<const char*>(data_.data() + pos_), n);
        pos_ += n;
      } else if (marker == 9) {
        for (;;) {
          std::string key;
          if (!readStringBody(key)) return false;
          if (key.empty()) break;
          TelemetryValue v;
          if (!readValue(v, depth + 1)) return false;
          out.keys.push_back(std::move(key));
          out.keyed.push_back(std::move(v));
        }
        if (n > data_.size() - pos_) return fail(2);
        for (uint32_t i = 0; i < n; ++i) {
          TelemetryValue v;
          if (!readValue(v, depth + 1)) return false;
          out.dense.push_back(std::move(v));
        }
      } else if (marker >= 13 && marker <= 15) {
        uint8_t fixed;
        if (!readByte(fixed)) return false;
        size_t width = marker == 15 ? 8 : 4;
        if ((data_.size() - pos_) / width < n) return fail(2);
        for (uint32_t i = 0; i < n; ++i) {
          uint64_t bits;
          readBigEndian(data_.data() + pos_, width, bits);
          pos_ += width;
          TelemetryValue v;
          if (marker == 15) {
            v.type = 5;
            std::memcpy(&v.d, &bits, 8);
          } else {
            v.type = 4;
            v.i = static_cast<int32_t>(static_cast<uint32_t>(bits));
            if (marker == 14) v.d = static_cast<uint32_t>(bits);
          }
          out.dense.push_back(std::move(v));
        }
      } else if (marker == 16) {
        uint8_t fixed;
        if (!readByte(fixed)) return false;
        std::string typeName;
        if (!readStringBody(typeName)) return false;
        out.s = typeName;
        if (n > data_.size() - pos_) return fail(2);
        for (uint32_t i = 0; i < n; ++i) {
          TelemetryValue v;
          if (!readValue(v, depth + 1)) return false;
          out.dense.push_back(std::move(v));
        }
      } else {  // dictionary
        if (data_.size() - pos_ < (n | 1)) return fail(2);
        uint8_t weak;
        if (!readByte(weak)) return false;
        // An equal key's value replaces the earlier one's, in the earlier one's place.
        std::unordered_map<std::string, size_t> keys;
        for (uint32_t i = 0; i < n; ++i) {
          TelemetryValue k, v;
          if (!readValue(k, depth + 1) || !readValue(v, depth + 1)) return false;
          const std::string identity = dictionaryKeyIdentity(k);
          if (!identity.empty()) {
            auto [at, fresh] = keys.emplace(identity, out.dense.size());
            if (!fresh) {
              out.dense[at->second + 1] = std::move(v);
              continue;
            }
          }
          out.dense.push_back(std::move(k));
          out.dense.push_back(std::move(v));
        }
      }
      objects_[slot] = out;
      objectValues_[slot] = values_ - valuesBefore;
      return true;
    }
    case 10:
      return readObject(out, depth);
    default:
      // Past the last marker: not a value of this format.
      return fail(1);
  }
  return fail(1);
}

bool TelemetryAmfReader::readTopLevel(TelemetryValue& out) {
  if (failed_ || pos_ >= data_.size()) return false;
  size_t markPos = pos_, markStrings = strings_.size(), markTraits = traits_.size();
  error_ = 0;
  values_ = copied_ = 0;
  bool ok = readValue(out, 0);
  objects_.clear();
  objectValues_.clear();
  if (ok) {
    compact();
    return true;
  }
  if (error_ == 2) {
    // Incomplete: read it again from its first byte when more has arrived.
    pos_ = markPos;
    strings_.resize(markStrings);
    traits_.resize(markTraits);
    error_ = 0;
    if (pending() >= capacity_ && capacity_ < kMaxBuffer) capacity_ *= 2;
    return false;
  }
  failed_ = true;
  return false;
}

void TelemetryAmfReader::compact() {
  if (pos_ == 0) return;
  data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(pos_));
  consumedBase_ += pos_;
  pos_ = 0;
}

size_t TelemetryAmfReader::footprint() const {
  return capacity_ + (strings_.capacity() + traits_.capacity() + objects_.capacity()) * sizeof(void*) + 168;
}

}  // namespace qz::tlm
