// JPEG XR: the container (every directory's fields) and the codestream it
// points at, decoded to the end with the container's facts, as a file is
// read. The first byte picks the whole-file path or a bare codestream with a
// pixel format, size and band presence from the next bytes, which reaches
// the codestream's corners no container states.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzInput.h"
#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrPixelFormats.h"

namespace {

struct ImageDeleter {
  void operator()(qz::JxrImage* image) const { qz::JxrImage::release(image); }
};
struct ContainerDeleter {
  void operator()(qz::JxrContainer* container) const { qz::JxrContainer::release(container); }
};

/// Reads every sample the decoder hands out (as the texture decoder reads
/// them), so a wrong macroblock pointer shows.
int touchMacroblock(qz::JxrImage* image, uint32_t, uint32_t, int32_t* samples) {
  volatile int32_t sink = 0;
  const uint32_t count = (image->componentCount() + (image->hasAlphaPlane() ? 1 : 0)) * 256;
  for (uint32_t i = 0; i < count; ++i) sink = sink + samples[i];
  return 0;
}

void decodeCodestream(const uint8_t* bytes, uint32_t length, int32_t format, uint32_t width, uint32_t height,
                      uint32_t separateAlpha, uint32_t imageBands, uint32_t alphaBands) {
  std::unique_ptr<qz::JxrImage, ImageDeleter> image(qz::JxrImage::create());
  if (!image) return;
  image->setContainerInfo(format, width, height, separateAlpha, imageBands, alphaBands, 0);
  image->setMacroblockCallback(&touchMacroblock);
  (void)image->decode(length == 0 ? nullptr : bytes, static_cast<int32_t>(length), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  if (in.byte() & 1) {
    const int32_t format = in.byte() % qz::kJxrPixelFormatCount;
    const uint32_t width = 1u + in.byte(), height = 1u + in.byte();
    const uint8_t bands = in.byte();
    decodeCodestream(in.rest(), static_cast<uint32_t>(in.restSize()), format, width, height, bands >> 7, bands & 15,
                     (bands >> 4) & 7);
    return 0;
  }
  const uint8_t* file = in.rest();
  const uint32_t length = static_cast<uint32_t>(in.restSize());
  std::unique_ptr<qz::JxrContainer, ContainerDeleter> container(qz::JxrContainer::create());
  if (!container || container->parse(file, static_cast<int32_t>(length)) != 0) return 0;
  for (int32_t i = 0; i < container->ifdCount(); ++i) {
    const uint32_t offset = container->imageOffset(i), count = container->imageByteCount(i);
    if (offset > length || count > length - offset) continue;
    const uint32_t alphaAt = container->alphaOffset(i);
    decodeCodestream(file + offset, count, container->pixelFormatIndex(i), container->imageWidth(i),
                     container->imageHeight(i), alphaAt != 0, container->imageBandPresence(i),
                     container->alphaBandPresence(i));
    const uint32_t alphaCount = container->alphaByteCount(i);
    if (alphaAt != 0 && alphaAt <= length && alphaCount <= length - alphaAt) {
      decodeCodestream(file + alphaAt, alphaCount, container->pixelFormatIndex(i), container->imageWidth(i),
                       container->imageHeight(i), 1, container->alphaBandPresence(i), 0);
    }
  }
  return 0;
}
