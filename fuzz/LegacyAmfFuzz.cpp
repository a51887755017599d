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
#include "fuzz/LegacyAmfMapHost.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz {
namespace {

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
  fuzz::MapHost host((choice & 2) != 0);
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
