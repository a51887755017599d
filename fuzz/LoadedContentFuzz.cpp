// Bytes a Loader is handed: the content sniff, the SWF image of a plain,
// zlib or LZMA file (held to the header's length), and the movie made around
// an image; every image made is opened as a movie. The first input byte
// picks the content version (below 8 images other than JPEG are not
// recognised) and the deblocking strength.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/loader/LoadedImage.h"
#include "display/swf/SwfContent.h"

namespace {

class Link final : public qz::SwfPlayerLink {
 public:
  bool isContentAborted() const override { return aborted; }
  void setContentAborted(bool on) override { aborted = on; }
  bool aborted = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::loader;
  if (size < 1 || size > (1u << 20)) return -1;
  const int32_t version = (data[0] & 1) ? 30 : 7;
  const double deblocking = double(data[0] >> 1) / 16;
  ++data, --size;
  LoadedContentKind kind = sniffContent(data, size, version);
  std::vector<uint8_t> image;
  if (kind == LoadedContentKind::Swf) {
    if (swfImageOf(data, size, image) != SwfImageStatus::Ok) return 0;
  } else if (kind != LoadedContentKind::Undecided) {
    if (!wrapImage(data, size, version, deblocking, image)) return 0;
  } else {
    return 0;
  }
  Link link;
  qz::SwfContent movie(&link);
  if (movie.openImage(image.data(), int32_t(image.size()))) {
    // A movie made around an image must be read to its end without fault.
    for (int i = 0; i < 16 && movie.processNextTag() == qz::SwfContent::kHandled; ++i) {
    }
    if (kind != LoadedContentKind::Swf && link.aborted) __builtin_trap();
  } else if (kind != LoadedContentKind::Swf) {
    __builtin_trap();
  }
  return 0;
}
