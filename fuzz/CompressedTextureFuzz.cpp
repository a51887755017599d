// Compressed texture uploads of ZTF containers: the header at an offset, the
// choice of encoding for a texture and device, and every level handed over.
// The first byte picks the texture format (its low nibble), the shape and
// the device's checks; the second the device's block encodings; the third
// the texture's side (4 << (b & 7)) and, for a plain texture, the height's
// shift; the rest is the script's array, read from offset 0.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "gpu3d/CompressedTextureUpload.h"

namespace {

// Touches both ends of every level it receives.
class TouchingSink : public qz::gpu3d::CompressedTextureSink {
 public:
  void chooseEncoding(uint32_t) override {}
  void beginUpload() override {}
  void uploadLevel(int32_t, int32_t, const uint8_t* data, size_t bytes, uint32_t stride, int32_t, uint32_t width,
                   uint32_t height) override {
    if (data == nullptr || bytes == 0) __builtin_trap();
    if (uint64_t(stride) * ((height + 3) / 4) > bytes && uint64_t(stride) * height > bytes) __builtin_trap();
    (void)width;
    sink_ = uint8_t(sink_ ^ data[0] ^ data[bytes - 1]);
  }
  void endUpload() override {}

 private:
  volatile uint8_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  const uint8_t mask = in.byte();
  const uint8_t sizes = in.byte();
  qz::gpu3d::CompressedTextureFacts facts;
  facts.format = 1 + (choice & 0x0F) % 15;
  facts.shape = (choice & 0x10) ? qz::gpu3d::TextureShape::Cube : qz::gpu3d::TextureShape::Plain;
  facts.compressedUploads = (choice & 0x20) != 0;
  facts.strictMipLevel = (choice & 0x40) != 0;
  facts.storageEncoding = (choice & 0x80) ? int32_t(mask & 0x81) : -1;
  facts.encodingMask = mask;
  facts.width = 4u << (sizes & 7);
  facts.height = facts.shape == qz::gpu3d::TextureShape::Cube ? facts.width : 4u << ((sizes >> 3) & 7);
  facts.apiVersion = (sizes & 0x40) ? 45 : 82;
  const qz::gpu3d::ZtfContainerCheck check =
      qz::gpu3d::checkZtfContainer(in.rest(), in.restSize(), 0, facts.apiVersion);
  if (!check.ok()) return 0;
  facts.containerVersion = check.version;
  qz::gpu3d::CompressedTextureUpload upload(in.rest(), check.bytes, facts);
  TouchingSink sink;
  if (upload.load((sizes & 0x80) != 0, &sink) == qz::gpu3d::ZtfUploadState::Waiting) upload.upload(&sink);
  return 0;
}
