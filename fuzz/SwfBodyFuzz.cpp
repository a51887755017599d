// The loaded-movie stream over a SWF file of any kind ("FWS", "CWS", "ZWS"),
// delivered in pieces: header checks, the piecewise inflaters, the text
// guard, the first-tag rules and the frame scan. The first byte picks the
// piece size and the setup, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "memory/base/SharedByteBuffer.h"
#include "net/loading/LoadedMovieStream.h"

namespace {

// Reads every byte the stream claims is present, so that the sanitizers
// see a claim past the image.
struct TouchingMovie : qz::MovieStreamClient {
  const qz::LoadedMovieStream* stream = nullptr;
  uint32_t sum = 0;
  void frameCounted() override {
    if (stream && stream->image())
      for (int32_t i = 0; i < stream->bytesInImage(); i += 61) sum += stream->image()->data[i];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (1u << 20)) return -1;
  fuzz::FuzzInput in(data, size);
  uint8_t choice = in.byte();
  static const size_t kPieces[] = {1, 3, 64, 4096};
  size_t piece = kPieces[choice & 3];
  MovieStreamSetup setup;
  setup.workerPlayer = (choice & 4) != 0;
  setup.rootMovie = (choice & 8) != 0;
  setup.governingVersion = (choice & 16) ? 7 : 51;
  TouchingMovie movie;
  LoadedMovieStream stream(&movie, setup);
  movie.stream = &stream;
  if (choice & 32) stream.setResponseHeaders("Content-Type: application/x-drumbelix-pryle\r\n");
  const uint8_t* body = in.rest();
  size_t length = in.restSize();
  for (size_t at = 0; at < length; at += piece) stream.receiveData(body + at, length - at < piece ? length - at : piece);
  stream.dataComplete();
  if (stream.image() && stream.bytesInImage() > 0) movie.sum += stream.image()->data[stream.bytesInImage() - 1];
  return int(movie.sum & 0);
}
