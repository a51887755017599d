// The older script layer's objects as plain maps, and a host that owns every object of one input, for the fuzz
// targets that read and write AMF0 through the layer's interfaces.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::fuzz {

// Backs the AMF0 codec's object and host interfaces with name-to-value maps instead of a script
// heap. The host hands out raw pointers and keeps the owning ones in a single vector, so an
// object, and any value that points at it, is good only while the host lives. One extra object
// stands for the class function, and a flag decides whether the two class-name lookups admit to
// it.
class MapObject final : public LegacyAmfObject {
 public:
  explicit MapObject(Kind kind) : kind_(kind) {}
  Kind kind() const override { return kind_; }
  std::vector<LegacyAmfMember> members() override {
    // The map iterates by name, so members put as "b" then "a" are listed as "a", "b"; the order
    // of insertion is not kept.
    std::vector<LegacyAmfMember> out;
    for (const auto& [name, value] : values_) out.push_back(LegacyAmfMember{name, value, false, 0});
    return out;
  }
  bool getOwn(const std::string& name, LegacyAmfValue* out) override {
    auto it = values_.find(name);
    // A miss leaves *out untouched, so callers must go by the return value.
    if (it == values_.end()) return false;
    *out = it->second;
    return true;
  }
  void put(const std::string& name, const LegacyAmfValue& value) override { values_[name] = value; }
  LegacyAmfObject* prototype() override { return nullptr; }
  double time() override { return time_; }
  void setTime(double t) override { time_ = t; }
  std::string xmlText() override { return xml_; }
  void parseXml(const std::string& text) override { xml_ = text; }

 private:
  Kind kind_;
  std::map<std::string, LegacyAmfValue> values_;
  double time_ = 0;
  std::string xml_;
};

/// Owns every object of one input; one registered class function, "C".
class MapHost final : public LegacyAmfHost {
 public:
  // The class function exists even when withClass is false: the name lookups then deny it, yet
  // isFunction still recognises it.
  explicit MapHost(bool withClass) : classFunction_(make(LegacyAmfObject::Kind::Other)), withClass_(withClass) {}
  LegacyAmfObject* newObject() override { return make(LegacyAmfObject::Kind::Plain); }
  LegacyAmfObject* newBareObject() override { return make(LegacyAmfObject::Kind::Plain); }
  LegacyAmfObject* newArray(uint32_t length) override {
    LegacyAmfObject* a = make(LegacyAmfObject::Kind::Array);
    // The length is an ordinary member, so members() lists it with the elements, and a later put
    // of an index does not raise it.
    a->put("length", LegacyAmfValue::ofNumber(length));
    return a;
  }
  LegacyAmfObject* newDate() override { return make(LegacyAmfObject::Kind::Date); }
  LegacyAmfObject* newXmlDocument() override { return make(LegacyAmfObject::Kind::XmlDocument); }
  std::string registeredClassName(const LegacyAmfValue& f) override {
    return withClass_ && f.object == classFunction_ ? "C" : "";
  }
  bool findRegisteredClass(const std::string& name, LegacyAmfValue* out) override {
    if (!withClass_ || name != "C") return false;
    *out = LegacyAmfValue::ofObject(classFunction_);
    return true;
  }
  void bindToClass(LegacyAmfObject* o, const LegacyAmfValue& f) override { o->put("constructor", f); }
  bool constructWithClass(LegacyAmfObject*, const LegacyAmfValue&) override { return false; }
  bool isFunction(const LegacyAmfValue& v) override {
    return v.kind == LegacyAmfValue::Kind::Object && v.object == classFunction_;
  }

 private:
  LegacyAmfObject* make(LegacyAmfObject::Kind kind) {
    // Growing the vector moves the owning pointers, not the objects, so addresses handed out
    // earlier stay valid.
    objects_.push_back(std::make_unique<MapObject>(kind));
    return objects_.back().get();
  }
  // Must stay declared before classFunction_, whose initialiser calls make and appends here.
  std::vector<std::unique_ptr<MapObject>> objects_;
  LegacyAmfObject* classFunction_;
  bool withClass_;
};

}  // namespace qz::fuzz
