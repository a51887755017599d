// Files a media pipeline's audio output is handed by its file source: the
// WAV chunks and the MP3 frames (after any ID3v2 tag) are read into a sound
// block that stays inside the file, and the block decodes to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/codecs/SoundBlock.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/video/pipeline/PipelineAudioOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  std::vector<uint8_t> file(data, data + size);
  qz::media::SoundBlock block;
  if (!qz::media::fileSoundBlock(file, block)) return 0;
  if (block.data < file.data() || block.length < 0 || block.data + block.length > file.data() + file.size())
    std::abort();
  std::unique_ptr<qz::media::SoundDecompressor> decoder =
      qz::media::createSoundDecompressor(qz::media::format::code(block.format));
  if (!decoder || !decoder->setup(&block, true, false)) return 0;
  std::vector<int16_t> out(4096 * 2);
  for (int32_t i = 0, got; i < 256 && (got = decoder->decompress(out.data(), 4096)) > 0; ++i) {
  }
  return 0;
}
