// The audio adapter of the decode pipeline against ffmpeg: FLV files that
// ffmpeg writes (PCM, SWF ADPCM, MP3, Nellymoser at 8, 16 and 44.1 kHz,
// G.711, Speex) are read tag by tag through the stream's FLV reader, fed
// sample by sample as the engine's audio thread feeds them, and the PCM
// handed out is compared with ffmpeg's decode of the same file (resampled
// by ffmpeg where the adapter stretches 8 and 16 kHz sound). Then the
// adapter's own rules: the reported layouts, block reads split over
// several requests, seeks, format changes and the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/video/decode/AudioCodecWrapper.h"
#include "media/video/decode/FlvClips.h"
#include "media/video/decode/MediaSample.h"

namespace qz::media {
namespace {

class EndSink : public DecodeEventSink {
 public:
  void reportEnded(int32_t kind) override { ended.push_back(kind); }
  std::vector<int32_t> ended;
};

struct Read {
  int32_t timeMs;
  int32_t bytes;
};

struct Decoded {
  DecoderOutputInfo info;
  bool opened = false;
  std::vector<int16_t> pcm;
  std::vector<Read> reads;
  std::vector<int32_t> ended;
};

/// A stream format and output info as the stream makes them from the
/// first audio header byte.
void formatOf(uint8_t header, StreamFormat& format, DecoderOutputInfo& info) {
  format.audioCodec = header & 0xF0;
  format.mode = StreamFormat::kFramesInMemory;
  info.format = decodeAudioHeader(header);
}

/// One read of up to `capacity` bytes into `d`.
bool readOnce(AudioCodecWrapper& w, Decoded& d, int32_t capacity) {
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  PcmReadRequest r{buffer.data(), capacity, 0, 0};
  const bool got = w.readAudio(r);
  EXPECT_EQ(got, r.produced > 0);
  if (r.produced > 0) {
    EXPECT_EQ(r.produced % 2, 0);
    const size_t at = d.pcm.size();
    d.pcm.resize(at + size_t(r.produced) / 2);
    std::memcpy(d.pcm.data() + at, buffer.data(), size_t(r.produced));
    d.reads.push_back({r.timeMs, r.produced});
  }
  return r.produced > 0;
}

/// Feeds every tag as the engine's audio thread does: offer the sample,
/// and while it is refused read what the adapter holds.
Decoded decodeTags(std::vector<std::unique_ptr<RtmpMessage>> tags, int32_t capacity = 4096) {
  Decoded d;
  if (tags.empty()) return d;
  EndSink sink;
  AudioCodecWrapper w(nullptr);
  StreamFormat format;
  format.eventSink = &sink;
  formatOf(tags.front()->payload()[0], format, d.info);
  d.opened = w.open(format, d.info);
  if (!d.opened) return d;
  for (auto& tag : tags) {
    MediaSample* s = MediaSample::fromMessage(tag.release());
    s->headerLength = 1;
    int guard = 0;
    while (!w.submitSample(s, 1)) {
      if (!readOnce(w, d, capacity) && ++guard > 2) {
        ADD_FAILURE() << "the adapter neither takes the sample nor hands anything out";
        s->release();
        return d;
      }
    }
  }
  w.endOfInput();
  while (readOnce(w, d, capacity)) {
  }
  d.ended = sink.ended;
  return d;
}

std::vector<int16_t> rawSamples(const VideoFixtures& clips, const std::string& name) {
  std::vector<uint8_t> b = clips.read(name);
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

/// Signal to noise of `got` against `want` in dB over their overlap, `got`
/// shifted by the lag within ±`search` frames that matches best.
double bestSnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int channels, int search,
                 int* lagOut = nullptr) {
  double best = -1000;
  for (int lag = -search; lag <= search; ++lag) {
    double signal = 0, noise = 0;
    const int64_t shift = int64_t(lag) * channels;
    for (size_t i = 0; i < got.size(); ++i) {
      const int64_t j = int64_t(i) + shift;
      if (j < 0 || j >= int64_t(want.size())) continue;
      const double e = double(want[size_t(j)]) - got[i];
      signal += double(want[size_t(j)]) * want[size_t(j)];
      noise += e * e;
    }
    const double snr = noise == 0 ? 200 : 10 * std::log10(signal / noise);
    if (snr > best) {
      best = snr;
      if (lagOut) *lagOut = lag;
    }
  }
  return best;
}

void writeWav(const VideoFixtures& clips, const std::string& name, const std::vector<int16_t>& pcm, int rate,
              int channels) {
  std::vector<uint8_t> b(44 + pcm.size() * 2);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
  std::memcpy(b.data(), "RIFF", 4);
  put32(4, uint32_t(b.size() - 8));
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, uint16_t(channels));
  put32(24, uint32_t(rate));
  put32(28, uint32_t(rate * channels * 2));
  put16(32, uint16_t(channels * 2));
  put16(34, 16);
  std::memcpy(b.data() + 36, "data", 4);
  put32(40, uint32_t(pcm.size() * 2));
  std::memcpy(b.data() + 44, pcm.data(), pcm.size() * 2);
  clips.write(name, b);
}

struct AdapterClip {
  const char* name;
  const char* encode;  // ffmpeg filter and output options
  const char* decode;  // ffmpeg input options of the reference decode
  const char* refFilter;  // ffmpeg filters of the reference before its resampling
  int32_t codec;       // the FLV codec value expected
  int32_t rate;        // the rate handed out
  int channels;
  double minSnrDb;     // 200: bit-exact
  int search;          // frames of lag searched
};

void PrintTo(const AdapterClip& clip, std::ostream* os) { *os << clip.name; }

class AudioAgainstFfmpegTest : public ::testing::TestWithParam<AdapterClip> {};

TEST_P(AudioAgainstFfmpegTest, DecodesAsFfmpegDoes) {
  const AdapterClip& row = GetParam();
  VideoFixtures clips;
  ASSERT_TRUE(clips.run(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
      "\"aevalsrc=0.35*sin(2*PI*440*t)+0.25*sin(2*PI*1250*t)|0.3*sin(2*PI*660*t):s=44100:d=1.5\" " +
      std::string(row.encode) + " " + clips.path("a.flv")));
  auto tags = readFlvAudio(clips, "a.flv");
  ASSERT_FALSE(tags.empty());
  ASSERT_EQ(tags.front()->payload()[0] & 0xF0, row.codec);
  const size_t packets = tags.size();
  Decoded d = decodeTags(std::move(tags));
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.info.format.sampleRate, row.rate);
  EXPECT_EQ(int(d.info.format.channels), row.channels);
  EXPECT_EQ(d.info.format.bytesPerSample, 2);
  EXPECT_EQ(d.info.statusDetail, 1);
  EXPECT_EQ(d.ended, std::vector<int32_t>{8});
  ASSERT_FALSE(d.pcm.empty());
  writeWav(clips, "ours.wav", d.pcm, row.rate, row.channels);

  ASSERT_TRUE(clips.run("ffmpeg -hide_banner -loglevel error -y " + std::string(row.decode) + " -i " +
                        clips.path("a.flv") + " " + row.refFilter + " -f s16le -ac " +
                        std::to_string(row.channels) + " -ar " + std::to_string(row.rate) + " " +
                        clips.path("ref.raw")));
  std::vector<int16_t> ref = rawSamples(clips, "ref.raw");
  if (row.minSnrDb >= 200) {
    EXPECT_EQ(d.pcm.size(), ref.size());
    EXPECT_TRUE(d.pcm == ref) << "first difference at "
                              << std::mismatch(d.pcm.begin(), d.pcm.end(), ref.begin(), ref.end()).first -
                                     d.pcm.begin();
  } else {
    // Lossy decoders differ in rounding and in the resampling of 8 and
    // 16 kHz sound; their lengths agree within a packet or two.
    EXPECT_NEAR(double(d.pcm.size()), double(ref.size()), double(ref.size()) * 0.05);
    int lag = 0;
    const double snr = bestSnrDb(ref, d.pcm, row.channels, row.search, &lag);
    EXPECT_GE(snr, row.minSnrDb) << "lag " << lag;
    RecordProperty("snr_db", std::to_string(snr));
    RecordProperty("lag", std::to_string(lag));
    std::printf("%s: %zu packets, SNR %.1f dB against ffmpeg at lag %d\n", row.name, packets, snr, lag);
  }
  // Every read's time is where its first byte lies in the stream (within a
  // few ms: a block format's split read keeps its packet's time). An MP3
  // decoder's output lags its input by a packet, which the times must not.
  int64_t bytes = 0;
  const int32_t bytesPerSecond = row.rate * row.channels * 2;
  for (const Read& r : d.reads) {
    EXPECT_NEAR(double(r.timeMs), double(bytes) * 1000 / bytesPerSecond, 10) << "after " << bytes << " bytes";
    bytes += r.bytes;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, AudioAgainstFfmpegTest,
    ::testing::Values(
        AdapterClip{"pcm16Stereo", "-ac 2 -ar 22050 -c:a pcm_s16le", "", "", 48, 22050, 2, 200, 0},
        AdapterClip{"pcm8Mono", "-ac 1 -ar 11025 -c:a pcm_u8", "", "", 0, 11025, 1, 200, 0},
        AdapterClip{"adpcmStereo", "-ac 2 -ar 44100 -c:a adpcm_swf", "", "", 16, 44100, 2, 200, 0},
        AdapterClip{"adpcmMono", "-ac 1 -ar 22050 -c:a adpcm_swf", "", "", 16, 22050, 1, 200, 0},
        AdapterClip{"mp3Stereo", "-ac 2 -ar 44100 -c:a libmp3lame -b:a 128k", "", "", 32, 44100, 2, 60, 100},
        AdapterClip{"mp3Mono", "-ac 1 -ar 22050 -c:a libmp3lame -b:a 48k", "", "", 32, 22050, 1, 60, 100},
        AdapterClip{"nellymoser", "-ac 1 -ar 44100 -c:a nellymoser", "", "", 96, 44100, 1, 50, 100},
        AdapterClip{"nellymoser16k", "-ac 1 -ar 16000 -c:a nellymoser", "", "", 64, 22050, 1, 30, 100},
        AdapterClip{"nellymoser8k", "-ac 1 -ar 8000 -c:a nellymoser", "", "", 80, 11025, 1, 25, 100},
        // Telephony frames of 20 ms; the decoder's loss concealment delays
        // its output by 30 samples, which the reference is given too (at
        // 11025 Hz the delay is no whole number of frames).
        AdapterClip{"alaw", "-ac 1 -af aresample=8000,asetnsamples=n=160 -ar 8000 -c:a pcm_alaw", "",
                    "-af adelay=30S:all=1", 112, 11025, 1,
                    24, 60},
        AdapterClip{"mulaw", "-ac 1 -af aresample=8000,asetnsamples=n=160 -ar 8000 -c:a pcm_mulaw", "",
                    "-af adelay=30S:all=1", 128, 11025,
                    1, 24, 60},
        // As ffmpeg writes them: packets of varying size.
        AdapterClip{"alawVarying", "-ac 1 -ar 8000 -c:a pcm_alaw", "", "-af adelay=30S:all=1", 112, 11025, 1, 24, 60},
        AdapterClip{"speex", "-ac 1 -ar 16000 -c:a libspeex", "-c:a libspeex", "", 176, 22050, 1, 32, 100},
        // AAC through the platform's decoder and the same resampler as
        // ffmpeg's, handed out at 44.1 kHz stereo: to the last frame the
        // resampler holds at the end, as ffmpeg drains it.
        AdapterClip{"aac48kStereo", "-ac 2 -ar 48000 -c:a aac -aac_pns 0 -b:a 128k", "", "", 160, 44100, 2, 200, 0},
        AdapterClip{"aac22kMono", "-ac 1 -ar 22050 -c:a aac -aac_pns 0 -b:a 64k", "", "", 160, 44100, 2, 200, 0},
        AdapterClip{"aac44kStereo", "-ac 2 -ar 44100 -c:a aac -aac_pns 0 -b:a 128k", "", "", 160, 44100, 2, 200, 0}),
    [](const ::testing::TestParamInfo<AdapterClip>& info) { return std::string(info.param.name); });


/// An adapter opened for the stream of `header`, with its sink.
struct Opened {
  explicit Opened(uint8_t header, int32_t mode = StreamFormat::kFramesInMemory) {
    format.eventSink = &sink;
    formatOf(header, format, info);
    format.mode = mode;
    opened = wrapper.open(format, info);
  }
  EndSink sink;
  AudioCodecWrapper wrapper{nullptr};
  StreamFormat format;
  DecoderOutputInfo info;
  bool opened = false;
};

MediaSample* audioPacket(uint8_t header, int32_t time, int32_t bodyBytes, uint8_t fill) {
  MediaSample* s = MediaSample::withOwnPayload(MediaSample::kAudioData, time, bodyBytes + 1);
  s->payload[0] = header;
  std::memset(s->payload + 1, fill, size_t(bodyBytes));
  s->headerLength = 1;
  return s;
}

int32_t readBytes(AudioCodecWrapper& w, int32_t capacity, int32_t* time = nullptr) {
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  PcmReadRequest r{buffer.data(), capacity, 0, -5};
  w.readAudio(r);
  if (time) *time = r.timeMs;
  return r.produced;
}

TEST(AudioCodecWrapperTest, SpeexIsHandedOutAt22050HzWith441FramesPerPacket) {
  VideoFixtures clips;
  ASSERT_TRUE(clips.run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=300:sample_rate=16000:d=0.2"
                        " -c:a libspeex " + clips.path("s.flv")));
  auto tags = readFlvAudio(clips, "s.flv");
  ASSERT_GE(tags.size(), 2u);
  Opened o(tags[0]->payload()[0]);
  ASSERT_TRUE(o.opened);
  EXPECT_EQ(o.info.format.sampleRate, 22050);
  EXPECT_EQ(int(o.info.format.channels), 1);
  EXPECT_EQ(o.info.format.bytesPerSample, 2);
  EXPECT_EQ(o.info.voice, 1);
  for (size_t i = 0; i < 2; ++i) {
    const int32_t time = int32_t(tags[i]->timestamp());
    MediaSample* s = MediaSample::fromMessage(tags[i].release());
    s->headerLength = 1;
    ASSERT_TRUE(o.wrapper.submitSample(s, 1));
    int32_t t = 0;
    EXPECT_EQ(readBytes(o.wrapper, 8192, &t), 441 * 2) << "packet " << i;  // one 320-frame Speex frame
    EXPECT_EQ(t, time);
    EXPECT_EQ(readBytes(o.wrapper, 8192), 0);
  }
}

TEST(AudioCodecWrapperTest, NellymoserAt44kIsNotStretchedAndAReadMaySplitABlock) {
  Opened o(0x6E);  // Nellymoser, 44.1 kHz, 16-bit, mono
  ASSERT_TRUE(o.opened);
  EXPECT_EQ(o.info.format.sampleRate, 44100);
  EXPECT_EQ(o.info.voice, 0);
  ASSERT_TRUE(o.wrapper.submitSample(audioPacket(0x6E, 1234, 64, 0x5A), 1));
  int32_t t = 0;
  EXPECT_EQ(readBytes(o.wrapper, 300, &t), 300);
  EXPECT_EQ(t, 1234);
  // The rest comes with the same time, and the packet is done.
  EXPECT_EQ(readBytes(o.wrapper, 8192, &t), 512 - 300);
  EXPECT_EQ(t, 1234);
  EXPECT_EQ(readBytes(o.wrapper, 8192), 0);
  EXPECT_TRUE(o.wrapper.submitSample(audioPacket(0x6E, 1240, 64, 0x5A), 1));
}

TEST(AudioCodecWrapperTest, APacketTooBigForTheBlockBufferIsDroppedWithoutOutput) {
  Opened o(0x6E);
  ASSERT_TRUE(o.opened);
  // 1088 bytes are 17 blocks, 4352 frames: more than the buffer's check allows.
  ASSERT_TRUE(o.wrapper.submitSample(audioPacket(0x6E, 0, 1088, 0x11), 1));
  EXPECT_EQ(readBytes(o.wrapper, 8192), 0);
  // The adapter is free for the next sample.
  ASSERT_TRUE(o.wrapper.submitSample(audioPacket(0x6E, 40, 1024, 0x11), 1));
  int32_t total = 0;
  while (int32_t n = readBytes(o.wrapper, 4096)) total += n;
  EXPECT_EQ(total, 16 * 256 * 2);
}

TEST(AudioCodecWrapperTest, AfterASeekTheNextSampleStartsAFreshStream) {
  VideoFixtures clips;
  ASSERT_TRUE(clips.run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=500:sample_rate=44100:d=1"
                        " -c:a libmp3lame -b:a 96k " + clips.path("m.flv")));
  auto first = readFlvAudio(clips, "m.flv");
  auto second = readFlvAudio(clips, "m.flv");
  ASSERT_GE(first.size(), 20u);
  // Decoded from packet 10 on after a seek from the middle of the stream...
  Opened o(first[0]->payload()[0]);
  ASSERT_TRUE(o.opened);
  Decoded afterSeek;
  for (size_t i = 0; i < 5; ++i) {
    MediaSample* s = MediaSample::fromMessage(first[i].release());
    s->headerLength = 1;
    while (!o.wrapper.submitSample(s, 1)) readOnce(o.wrapper, afterSeek, 4096);
  }
  o.wrapper.seek(400);
  EXPECT_EQ(readBytes(o.wrapper, 4096), 0);  // nothing before a new sample
  afterSeek.pcm.clear();
  afterSeek.reads.clear();
  for (size_t i = 10; i < first.size(); ++i) {
    MediaSample* s = MediaSample::fromMessage(first[i].release());
    s->headerLength = 1;
    while (!o.wrapper.submitSample(s, 1)) readOnce(o.wrapper, afterSeek, 4096);
  }
  o.wrapper.endOfInput();
  while (readOnce(o.wrapper, afterSeek, 4096)) {
  }
  // ...is what a new adapter makes of the same packets.
  std::vector<std::unique_ptr<RtmpMessage>> tail;
  for (size_t i = 10; i < second.size(); ++i) tail.push_back(std::move(second[i]));
  Decoded fresh = decodeTags(std::move(tail));
  ASSERT_FALSE(fresh.pcm.empty());
  EXPECT_TRUE(afterSeek.pcm == fresh.pcm);
  ASSERT_FALSE(afterSeek.reads.empty());
  EXPECT_EQ(afterSeek.reads.front().timeMs, fresh.reads.front().timeMs);
  EXPECT_EQ(o.sink.ended, std::vector<int32_t>{8});
}

TEST(AudioCodecWrapperTest, FormatChangesWaitUntilTheDecoderIsDone) {
  Opened o(0x3E);  // PCM little-endian, 44.1 kHz, 16-bit, mono
  ASSERT_TRUE(o.opened);
  ASSERT_TRUE(o.wrapper.submitSample(audioPacket(0x3E, 0, 400, 1), 1));
  PcmFormat stereo22 = decodeAudioHeader(0x3B);
  MediaSample* change = MediaSample::audioFormatChange(10, kAudioCodecPcmLittleEndian, stereo22);
  // Busy: the change is refused and a reopen keeps the format it has.
  EXPECT_FALSE(o.wrapper.submitSample(change, 1));
  StreamFormat next = o.format;
  DecoderOutputInfo info;
  info.format = stereo22;
  EXPECT_TRUE(o.wrapper.reopen(next, info));
  EXPECT_EQ(info.format.sampleRate, 44100);
  EXPECT_EQ(int(info.format.channels), 1);
  EXPECT_EQ(readBytes(o.wrapper, 8192), 400);
  EXPECT_EQ(readBytes(o.wrapper, 8192), 0);
  // Done: the reopen takes the new layout and the change is taken.
  info.format = stereo22;
  EXPECT_TRUE(o.wrapper.reopen(next, info));
  EXPECT_EQ(info.format.sampleRate, 22050);
  EXPECT_EQ(int(info.format.channels), 2);
  EXPECT_TRUE(o.wrapper.submitSample(change, 1));
  ASSERT_TRUE(o.wrapper.submitSample(audioPacket(0x3B, 20, 400, 1), 1));
  EXPECT_EQ(readBytes(o.wrapper, 8192), 400);
}

TEST(AudioCodecWrapperTest, WithoutADecoderOpenFailsAndTheEndIsReportedAtOnce) {
  // AAC is handed out as 44.1 kHz stereo whatever its header says.
  Opened aac(0xA6);
  EXPECT_EQ(aac.info.format.sampleRate, 44100);
  EXPECT_EQ(int(aac.info.format.channels), 2);

  Opened mp3At8k(0xE2);  // no decoder reads MP3 at 8 kHz
  EXPECT_FALSE(mp3At8k.opened);
  MediaSample* s = audioPacket(0xE2, 0, 10, 0);
  EXPECT_FALSE(mp3At8k.wrapper.submitSample(s, 1));
  s->release();
  mp3At8k.wrapper.endOfInput();
  EXPECT_EQ(mp3At8k.sink.ended, std::vector<int32_t>{8});
  Opened platform(0x2F, StreamFormat::kPlatformPlayback);
  EXPECT_FALSE(platform.opened);

  // With a decoder the end waits for the last packet's sound.
  Opened pcm(0x3E);
  ASSERT_TRUE(pcm.wrapper.submitSample(audioPacket(0x3E, 0, 100, 1), 1));
  pcm.wrapper.endOfInput();
  EXPECT_TRUE(pcm.sink.ended.empty());
  EXPECT_EQ(readBytes(pcm.wrapper, 8192), 100);
  EXPECT_EQ(readBytes(pcm.wrapper, 8192), 0);
  EXPECT_EQ(pcm.sink.ended, std::vector<int32_t>{8});
}

TEST(AudioCodecWrapperTest, AdpcmFramesAreCountedFromThePacketsBits) {
  // ffmpeg's packets: 4096 frames in one block at any rate.
  struct Row {
    int32_t bytes, channels, codeBits, frames;
  };
  for (const Row& r : {Row{4101, 2, 4, 4096}, Row{2051, 1, 4, 4096}, Row{1, 1, 2, 0}, Row{4, 1, 4, 3},
                       Row{4100, 2, 4, 4095}}) {
    std::vector<uint8_t> data(static_cast<size_t>(r.bytes), 0);
    data[0] = uint8_t((r.codeBits - 2) << 6);
    EXPECT_EQ(AudioCodecWrapper::adpcmFrames(data.data(), r.bytes, r.channels), r.frames)
        << r.bytes << " bytes, " << r.channels << " channels";
  }
}

}  // namespace
}  // namespace qz::media
