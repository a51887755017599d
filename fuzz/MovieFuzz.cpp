// Movie files through the platform movie player's module half, as stage
// video and video textures open them: the container probed and demuxed,
// the first video stream decoded, every picture handed out as 4:2:0 planes
// (converted where the stream has another form) and read whole; a seek
// half-way when the first byte asks. The bytes are the file (a temporary
// file opened by its path).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/decodermodule/DecoderModule.h"

namespace {

int never(void*) { return 0; }

// Every byte of a picture's planes is read: a plane shorter than its size says is a finding.
uint32_t touch(const qz::platform::MoviePicture& p) {
  uint32_t sum = 0;
  const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++) sum += p.y[ptrdiff_t(y) * p.yStride + x];
  for (int32_t y = 0; y < ch; y++)
    for (int32_t x = 0; x < cw; x++) sum += p.u[ptrdiff_t(y) * p.chromaStride + x] + p.v[ptrdiff_t(y) * p.chromaStride + x];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  const qz::platform::MovieModuleApi* api = qz::platform::decoderModule().movie;
  if (!api) return 0;
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzmovie-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return 0;
  const bool written = write(fd, in.rest(), in.restSize()) == ssize_t(in.restSize());
  close(fd);
  if (written) {
    int32_t status = 0;
    if (void* movie = api->open(("file://" + path).c_str(), &never, nullptr, &status)) {
      qz::platform::MovieInfo info;
      api->info(movie, &info);
      volatile uint32_t sink = 0;
      for (int i = 0; i < 24; i++) {
        qz::platform::MoviePicture p;
        if (api->nextPicture(movie, &p) != 1) break;
        sink = sink + touch(p);
        if (i == 3 && (mode & 1)) (void)api->seek(movie, info.duration / 2);
      }
      api->close(movie);
    }
  }
  unlink(path.c_str());
  return 0;
}
