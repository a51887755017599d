// AMF0 as the older script layer reads it (network messages, shared-object
// files): a run of values to the end of the bytes, or shared-object data.
// The layer's objects are plain maps here; the first byte picks the form,
// the object encoding and whether registered classes exist.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz {
namespace {

class MapObject final : public LegacyAmfObject {
 public:
  explicit MapObject(Kind kind) : kind_(kind) {}
  Kind kind() const override { return kind_; }
  std::vector<LegacyAmfMember> members() override {
    std::vector<LegacyAmfMember> out;
    for (const auto& [name, value] : values_) out.push_back(LegacyAmfMember{name, value, false, 0});
    return out;
  }
  bool getOwn(const std::string& name, LegacyAmfValue* out) override {
    auto it = values_.find(name);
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
  explicit MapHost(bool withClass) : classFunction_(make(LegacyAmfObject::Kind::Other)), withClass_(withClass) {}
  LegacyAmfObject* newObject() override { return make(LegacyAmfObject::Kind::Plain); }
  LegacyAmfObject* newBareObject() override { return make(LegacyAmfObject::Kind::Plain); }
  LegacyAmfObject* newArray(uint32_t length) override {
    LegacyAmfObject* a = make(LegacyAmfObject::Kind::Array);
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
    objects_.push_back(std::make_unique<MapObject>(kind));
    return objects_.back().get();
  }
  std::vector<std::unique_ptr<MapObject>> objects_;
  LegacyAmfObject* classFunction_;
  bool withClass_;
};

class MapSharedObject final : public LegacyAmfSharedObject {
 public:
  explicit MapSharedObject(LegacyAmfObject* data) : data_(data) {}
  LegacyAmfObject* data() override { return data_; }
  uint32_t version() override { return version_; }
  void setVersion(uint32_t v) override { version_ = v; }
  bool keepsNoState() override { return false; }
  void markChanged() override {}

 private:
  LegacyAmfObject* data_;
  uint32_t version_ = 0;
};

}  // namespace
}  // namespace qz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (256u << 10)) return -1;
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  MapHost host((choice & 2) != 0);
  const uint32_t encoding = (choice & 4) ? 3 : 0;
  std::unique_ptr<LegacyAmfCodec> codec(
      LegacyAmfCodec::fromBuffer(in.rest(), static_cast<int32_t>(in.restSize()), &host, encoding));
  if (choice & 1) {
    MapSharedObject so(host.newObject());
    codec->readSharedObjectData(&so, static_cast<int32_t>(in.restSize()), (choice & 8) != 0);
    return 0;
  }
  // Each value takes at least one byte; the buffer's underflow ends the run.
  for (size_t i = 0; i < in.restSize(); ++i) {
    LegacyAmfValue value;
    codec->transferMessageValue(value, (choice & 8) != 0);
    if (codec->buffer().underflow() || codec->buffer().position() >= static_cast<int32_t>(in.restSize())) break;
  }
  return 0;
}
