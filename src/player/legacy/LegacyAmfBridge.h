#pragma once
// The legacy layer as the AMF0 codec of the VM sees it: each legacy object
// behind one codec object for the length of a transfer, values converted
// both ways, and a shared object's data for the shared-object layouts.

#include <memory>
#include <unordered_map>

#include "player/legacy/LegacyRuntime.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::legacy {

class LegacyAmfHostAdapter final : public LegacyAmfHost {
 public:
  explicit LegacyAmfHostAdapter(LegacyRuntime& runtime) : runtime_(runtime) {}
  ~LegacyAmfHostAdapter() override;

  /// The codec object of `object`, the same one for the whole transfer.
  LegacyAmfObject* wrap(LegacyObject* object);
  LegacyAmfValue toAmf(LegacyValue value);
  LegacyValue fromAmf(const LegacyAmfValue& value);
  LegacyRuntime& runtime() { return runtime_; }

  LegacyAmfObject* newObject() override;
  LegacyAmfObject* newBareObject() override;
  LegacyAmfObject* newArray(uint32_t length) override;
  LegacyAmfObject* newDate() override;
  LegacyAmfObject* newXmlDocument() override;
  // The registered classes of the current context's domain.
  std::string registeredClassName(const LegacyAmfValue& function) override;
  bool findRegisteredClass(const std::string& name, LegacyAmfValue* function) override;
  void bindToClass(LegacyAmfObject* object, const LegacyAmfValue& function) override;
  bool constructWithClass(LegacyAmfObject* object, const LegacyAmfValue& function) override;
  bool isFunction(const LegacyAmfValue& value) override;
  bool sameName(const std::string& a, const std::string& b) override;
  int32_t swfVersion() override { return runtime_.version().executingVersion; }

 private:
  LegacyRuntime& runtime_;
  std::unordered_map<LegacyObject*, std::unique_ptr<LegacyAmfObject>> wrappers_;
};

/// A shared object's data and version for the codec's shared-object layout.
class LegacyAmfSharedData final : public LegacyAmfSharedObject {
 public:
  LegacyAmfSharedData(LegacyAmfHostAdapter& host, LegacyObject* data, uint32_t version)
      : host_(host), data_(data), version_(version) {}
  LegacyAmfObject* data() override { return data_ ? host_.wrap(data_) : nullptr; }
  uint32_t version() override { return version_; }
  void setVersion(uint32_t version) override { version_ = version; }
  bool keepsNoState() override { return true; }
  void markChanged() override { changed_ = true; }
  bool changed() const { return changed_; }

 private:
  LegacyAmfHostAdapter& host_;
  LegacyObject* data_;
  uint32_t version_;
  bool changed_ = false;
};

}  // namespace qz::legacy
