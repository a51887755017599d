// MP4 and F4V files: the box parse (with the end of the file known or
// open), the sample walk with each sample made into its stream message from
// the input's own bytes, onMetaData in both encodings, timed text built from
// every stretch the walk names, and the XMP box scan.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/video/containers/ByteSource.h"
#include "media/video/containers/Mp4Reader.h"
#include "media/video/containers/RtmpMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 22)) return -1;
  const bool amf3 = (data[0] & 1) != 0;
  const bool limitKnown = (data[0] & 2) != 0;
  data++;
  size--;
  qz::media::MemoryByteSource source;
  if (!source.open() || !source.write(data, uint32_t(size))) return 0;
  qz::media::Mp4Reader reader;
  const int64_t limit = limitKnown ? int64_t(size) : -1;
  if (reader.parse(&source, nullptr, limit, -1) == 1) {
    volatile size_t sink = reader.buildMetaData(amf3).size();
    qz::media::Mp4SampleRecord r;
    for (int n = 0; n < 20000 && reader.nextSample(r); n++) {
      if (r.offset < 0 || r.size < 0 || uint64_t(r.offset) > size || uint64_t(r.size) > size - uint64_t(r.offset))
        continue;
      std::unique_ptr<qz::media::RtmpMessage> m = reader.messageFor(r, data + r.offset, size_t(r.size), amf3);
      if (m) sink = sink + m->dataSize() + uint32_t(m->isKeyframe()) + uint32_t(m->compositionTimeOffset());
      // Any stretch as a timed-text sample of the first track.
      sink = sink + reader.buildTextData(amf3, 0, data + r.offset, size_t(r.size)).size();
    }
    (void)sink;
  }
  qz::media::XmpBoxScanner xmp;
  if (xmp.scan(&source, nullptr, limit, int64_t(size)) == qz::media::XmpBoxScanner::Result::kFound)
    (void)qz::media::Mp4Reader::buildXmpData(amf3, xmp.text());
  // The input itself as a timed-text sample.
  (void)reader.buildTextData(amf3, 0, data, size);
  return 0;
}
