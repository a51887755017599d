/*
 * Plays the audio files whose paths arrive as "raw/url" buffers, and parses WAV and MP3 files into
 * sound blocks. The worker's consume only queues a path under queueLock_; at a later tick, service
 * takes the queue on the player's thread, loads each file whole and puts it on a mixer channel.
 * The block points into the loaded bytes, so file, block and channel stay together in one heap
 * record until the channel has left the mixer.
 */
#include "media/video/pipeline/PipelineAudioOutput.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/codecs/Mp3FrameHeader.h"
#include "media/codecs/SoundBlock.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerChannel.h"
#include "media/sound/PcmResampler.h"
#include "media/sound/SoftwareMixer.h"
#include "platform/avfoundation/AudioSession.h"
#include "player/Player.h"
#include "player/SoundTransformRecord.h"

namespace qz::media {

namespace {

// Built byte by byte, so neither alignment nor the host's byte order matters: 44 AC 00 00 gives
// 44100.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    // Exactly 1 GiB still passes; one byte more fails the whole read.
    if (out.size() + n > (size_t(1) << 30)) {
      std::fclose(f);
      return false;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  std::fclose(f);
  return true;
}

// An MP3 file (after an ID3v2 tag) as a whole-file block at the mixer's rate.
bool mp3SoundBlock(const std::vector<uint8_t>& file, SoundBlock& block) {
  size_t at = 0;
  if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0) {
    // The tag's size has seven bits per byte and leaves out its 10-byte header: 00 00 02 01 is 2 *
    // 128 + 1 = 257, so audio starts at 267.
    at = 10 + ((size_t(file[6] & 0x7F) << 21) | (size_t(file[7] & 0x7F) << 14) | (size_t(file[8] & 0x7F) << 7) |
               size_t(file[9] & 0x7F));
  }
  if (at >= file.size()) return false;
  Mp3FrameInfo info;
  size_t first = at;
  // A frame counts when the next one follows it (or the file ends there):
  // a stray sync pattern in other data is no MP3.
  auto frameAt = [&](size_t p) {
    // At least 32 bits per frame means the next header can't overlap this one.
    if (p + 4 > file.size() || file[p] != 0xFF || !parseMp3FrameHeader(file.data() + p, info) || info.frameBits < 32)
      return false;
    size_t next = p + size_t(info.frameBits / 8);
    Mp3FrameInfo following;
    return next + 4 > file.size() || (file[next] == 0xFF && parseMp3FrameHeader(file.data() + next, following));
  };
  while (first + 4 <= file.size() && !frameAt(first)) ++first;
  if (first + 4 > file.size()) return false;
  parseMp3FrameHeader(file.data() + first, info);
  const int32_t rate = info.sampleRate;
  int64_t samples = 0;
  // Counting stops at the first bytes that are no frame header, such as a trailing tag, though
  // block.length still runs to the end of the file.
  for (size_t p = first; p + 4 <= file.size();) {
    Mp3FrameInfo f;
    if (!parseMp3FrameHeader(file.data() + p, f) || f.frameBits <= 0) break;
    samples += f.samplesPerFrame;
    p += size_t(f.frameBits / 8);
  }
  block.format = (uint32_t(format::kMp3) << 4) | format::kOutput44Stereo16;
  block.fromFile = 1;
  // Points into the caller's vector, which must stay alive and unresized while the block is used.
  block.data = file.data() + first;
  block.length = int32_t(std::min<size_t>(file.size() - first, INT_MAX));
  // Scales to the 44.1 kHz output by the first frame's rate: 24000 samples at 48000 Hz become
  // 22050.
  block.sampleCount = uint32_t(std::min<int64_t>(
      rate > 0 ? int64_t(std::ceil(double(samples) * 44100.0 / rate)) : samples, INT_MAX - 1));
  block.complete = 1;
  return block.sampleCount > 0;
}

class PipelineAudioOutput final : public MediaOutputPlatform {
 public:
  explicit PipelineAudioOutput(Player* player) : player_(player) {}
  ~PipelineAudioOutput() override { detach(); }

  bool initialise() override { return true; }

  // Worker thread: every buffer is taken; only paths are played.
  bool consume(const InputBufferCopy& buffer) override {
    // Other formats and empty paths also count as taken, with nothing queued.
    if (buffer.format != "raw/url" || buffer.stringData.empty()) return true;
    std::string path = buffer.stringData;
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    std::lock_guard<std::mutex> hold(queueLock_);
    queued_.push_back(std::move(path));
    return true;
  }

  void setVolume(int32_t volume) override {
    // The muted value -1 becomes 0. It is stored before the output is looked up, so channels
    // started later get it through transform().
    volume_ = volume < 0 ? 0 : volume;
    IosAudioOutput* out = existingAudioOutput();
    if (!out) return;
    std::lock_guard<std::recursive_mutex> lock(out->ownerLock());
    for (auto& p : playing_) p->channel->setTransform(transform());
  }

  // Player's thread: the queued files start; finished ones are let go.
  void service() override {
    std::vector<std::string> start;
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      // Swapping keeps the lock short: consume never waits on queueLock_ while files are read and
      // parsed.
      start.swap(queued_);
    }
    IosAudioOutput* out = start.empty() ? existingAudioOutput() : processAudioOutput();
    if (!out) return;
    std::lock_guard<std::recursive_mutex> lock(out->ownerLock());
    // Backwards, so that erasing an entry doesn't shift those still to be visited.
    for (size_t i = playing_.size(); i-- > 0;) {
      if (playing_[i]->channel->mixer == nullptr) {
        playing_[i]->channel->release();
        playing_.erase(playing_.begin() + long(i));
      }
    }
    for (const std::string& path : start) {
      // On the heap because the channel keeps the block's address: growth of playing_ moves only
      // the pointer.
      auto p = std::make_unique<Playing>();
      if (!readFile(path, p->file)) continue;
      if (!fileSoundBlock(p->file, p->block)) continue;
      auto* ch = new MixerChannel(player_, nullptr);
      // This reference is the list's own, given back in service, in detach, or below when
      // addChannel refuses.
      ch->retain();
      ch->block = &p->block;
      ch->setTransform(transform());
      ch->globalTransform = player_ ? &player_->globalSoundTransform() : nullptr;
      p->channel = ch;
      if (!out->addChannel(ch, player_ ? player_->effectiveSwfVersion() : 10)) {
        ch->release();
        continue;
      }
      playing_.push_back(std::move(p));
    }
  }

  void detach() override {
    IosAudioOutput* out = existingAudioOutput();
    std::unique_lock<std::recursive_mutex> lock;
    if (out) lock = std::unique_lock<std::recursive_mutex>(out->ownerLock());
    for (auto& p : playing_) {
      // The mixer has to drop the channel before clear() frees the bytes its block points to.
      if (SoftwareMixer* m = p->channel->mixer) m->stopChannel(p->channel);
      p->channel->release();
    }
    playing_.clear();
  }

 private:
  // The channel is a counted raw pointer: destroying the record doesn't release it, so each
  // removal does that first.
  struct Playing {
    std::vector<uint8_t> file;
    SoundBlock block;
    MixerChannel* channel = nullptr;
  };
  SoundTransformRecord transform() const {
    SoundTransformRecord t;
    t.volume = volume_;
    return t;
  }

  Player* player_;
  int32_t volume_ = 100;
  std::mutex queueLock_;
  std::vector<std::string> queued_;
  std::vector<std::unique_ptr<Playing>> playing_;  ///< Player's thread, under the mixer's lock.
};

}  // namespace

// Walks the chunks up to the first "data" chunk. A "fmt " chunk must come before it, as tag is
// otherwise still 0 and the file is refused. The vector is writable because resampling replaces
// its contents.
bool wavSoundBlock(std::vector<uint8_t>& file, SoundBlock& block) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return false;
  uint16_t channels = 0, bits = 0, tag = 0;
  uint32_t rate = 0;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = le32(file.data() + at + 4);
    const size_t body = at + 8;
    // Compared by subtraction, which can't wrap since body is within the file; a chunk cut short
    // refuses the file.
    if (size > file.size() - body) return false;
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16) {
      tag = le16(file.data() + body);
      channels = le16(file.data() + body + 2);
      rate = le32(file.data() + body + 4);
      bits = le16(file.data() + body + 14);
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      // 5512.5 Hz is written rounded either way, so both values give index 0; -1 means resampling.
      int rateIndex = rate == 44100 ? 3 : rate == 22050 ? 2 : rate == 11025 ? 1 : rate == 5512 || rate == 5513 ? 0 : -1;
      // Tag 1 is plain PCM. These checks also keep the divisor channels * bits / 8 from being
      // zero.
      if (tag != 1 || rate < 1 || rate > 96000 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return false;
      if (rateIndex < 0) {
        // Other rates become 44.1 kHz stereo.
        const size_t frames = size / (channels * bits / 8);
        if (frames == 0) return false;
        std::vector<int16_t> in(frames * channels);
        const uint8_t* p = file.data() + body;
        // 8-bit WAV samples are unsigned around 128: 0 becomes -32768 and 255 becomes 32512.
        for (size_t i = 0; i < in.size(); ++i)
          in[i] = bits == 16 ? int16_t(le16(p + 2 * i)) : int16_t((int(p[i]) - 128) << 8);
        std::vector<int16_t> out = resamplePcm(in.data(), frames, channels == 2, double(rate));
        if (out.empty()) return false;
        // p is invalid from here on, but the samples were already copied to in.
        file.resize(out.size() * 2);
        for (size_t i = 0; i < out.size(); ++i) {
          file[2 * i] = uint8_t(uint16_t(out[i]));
          file[2 * i + 1] = uint8_t(uint16_t(out[i]) >> 8);
        }
        block.format = (uint32_t(format::kPcmLittleEndian) << 4) | format::kOutput44Stereo16;
        block.data = file.data();
        block.length = int32_t(std::min<size_t>(file.size(), INT_MAX));
        // Left and right alternate in out, so two values make one sample.
        block.sampleCount = uint32_t(std::min<size_t>(out.size() / 2, INT_MAX - 1));
        block.complete = 1;
        return true;
      }
      // The rate index sits in bits 2 and 3: 22050 Hz adds 2 << 2 = 8.
      block.format = (uint32_t(format::kPcmLittleEndian) << 4) | uint32_t(rateIndex) << 2 |
                     (bits == 16 ? format::kSixteenBit : 0) | (channels == 2 ? format::kStereo : 0);
      block.data = file.data() + body;
      block.length = int32_t(std::min<size_t>(size, INT_MAX));
      block.sampleCount = uint32_t(size / (channels * bits / 8));
      block.complete = 1;
      return block.sampleCount > 0;
    }
    // Chunks are padded to even length: a size of 5 moves on by 6.
    at = body + size + (size & 1);
  }
  return false;
}

bool fileSoundBlock(std::vector<uint8_t>& file, SoundBlock& block) {
  // A RIFF file is a WAV file or nothing: its samples may hold sync patterns.
  if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) return wavSoundBlock(file, block);
  return mp3SoundBlock(file, block);
}

// The device name is ignored, and no file or channel is touched until service runs.
std::unique_ptr<MediaOutputPlatform> makePipelineAudioOutput(Player* player, const std::string&) {
  return std::make_unique<PipelineAudioOutput>(player);
}

std::vector<std::string> pipelineAudioOutputPorts() {
  std::vector<std::string> names;
  for (const platform::AudioPort& p : platform::AudioSession::shared().outputs()) names.push_back(p.name);
  return names;
}

}  // namespace qz::media
