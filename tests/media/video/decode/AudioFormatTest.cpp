// The FLV audio header's PCM layout both ways, and the PCM frames a packet
// decodes to, checked against what ffprobe counts in the packets of FLV
// files ffmpeg writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/video/decode/AudioFormat.h"
#include "media/video/decode/FlvClips.h"
#include "media/video/decode/MediaSample.h"

namespace qz::media {
namespace {

TEST(AudioFormatTest, PcmFormatCodeGivesTheHeadersLowBits) {
  struct Row {
    int32_t rate, bytes, channels, code;
  };
  for (const Row& r : std::vector<Row>{{44100, 2, 2, 15},
                                       {8000, 1, 1, 12},
                                       {5512, 1, 1, 0},
                                       {5513, 2, 1, 2},
                                       {11025, 1, 2, 5},
                                       {22050, 2, 1, 10},
                                       {48000, 2, 6, 15}}) {
    EXPECT_EQ(pcmFormatCode(r.rate, r.bytes, r.channels), r.code) << r.rate << " " << r.bytes << " " << r.channels;
  }
}

TEST(AudioFormatTest, EveryHeaderLayoutRoundTrips) {
  for (int h = 0; h < 256; ++h) {
    const PcmFormat f = decodeAudioHeader(uint8_t(h));
    EXPECT_EQ(pcmFormatCode(f.sampleRate, f.bytesPerSample, f.channels), h & 15) << h;
    EXPECT_EQ(f.reserved[0] | f.reserved[1], 0);
  }
  const PcmFormat f = decodeAudioHeader(0x3F);
  EXPECT_EQ(f.sampleRate, 44100);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.bytesPerSample, 2);
}

MediaSample* audioSample(int32_t length, uint8_t headerLength) {
  MediaSample* s = MediaSample::withOwnPayload(MediaSample::kAudioData, 0, length);
  s->headerLength = headerLength;
  return s;
}

TEST(AudioFormatTest, SamplesPerPacketByFormat) {
  PcmFormat adpcm22;
  adpcm22.sampleRate = 22050;
  MediaSample* s = audioSample(65, 1);
  EXPECT_EQ(samplesPerPacket(16, *s, adpcm22), 1024);
  EXPECT_EQ(samplesPerPacket(96, *s, adpcm22), 256);   // Nellymoser: 64 bytes of codec data
  EXPECT_EQ(samplesPerPacket(112, *s, adpcm22), 640);  // G.711
  EXPECT_EQ(samplesPerPacket(176, *s, adpcm22), 2560);  // Speex
  for (int32_t h : {32, 144, 160, 192, 240, 17, 97, -16}) EXPECT_EQ(samplesPerPacket(h, *s, adpcm22), -1) << h;
  s->release();
  PcmFormat none;  // a layout of no bytes has no frames rather than a division by zero
  MediaSample* p = audioSample(9, 1);
  EXPECT_EQ(samplesPerPacket(0, *p, none), 0);
  p->release();
}

struct ClipRow {
  const char* name;
  const char* encoder;
  int channels;
};

class PacketFramesTest : public ::testing::TestWithParam<ClipRow> {};

// The frames ffprobe counts in each packet are what samplesPerPacket
// answers for that packet's tag.
TEST_P(PacketFramesTest, MatchesFfprobe) {
  const ClipRow& row = GetParam();
  VideoFixtures clips;
  ASSERT_TRUE(clips.run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=523:sample_rate=22050"
                        ":duration=0.6 -ac " + std::to_string(row.channels) + " -c:a " + row.encoder + " " +
                        clips.path("a.flv")));
  std::vector<std::string> counts =
      splitLines(clips.output("ffprobe -v error -show_entries frame=nb_samples -of csv=p=0 " + clips.path("a.flv")));
  auto tags = readFlvAudio(clips, "a.flv");
  ASSERT_EQ(tags.size(), counts.size());
  ASSERT_FALSE(tags.empty());
  for (size_t i = 0; i < tags.size(); ++i) {
    const uint8_t h = tags[i]->payload()[0];
    MediaSample* s = MediaSample::fromMessage(tags[i].get());
    s->headerLength = 1;
    EXPECT_EQ(samplesPerPacket(h & 0xF0, *s, decodeAudioHeader(h)), std::stoi(counts[i])) << "packet " << i;
    delete s;  // the tag stays with the vector
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, PacketFramesTest,
                         ::testing::Values(ClipRow{"pcmStereo", "pcm_s16le", 2}, ClipRow{"pcmMono", "pcm_s16le", 1},
                                           ClipRow{"nellymoser", "nellymoser", 1}),
                         [](const ::testing::TestParamInfo<ClipRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::media
