// The platform's H.264 decoder session and AAC converter on clips ffmpeg
// makes (libx264 with B-frames, its AAC encoder) read through the FLV and
// MP4 readers: every picture equal plane by plane to ffmpeg's yuv420p
// output with ffprobe's presentation times, the PCM equal to ffmpeg's
// s16le output; broken configuration records and cut access units give a
// status and the stream goes on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/video/StreamMessages.h"
#include "media/video/VideoFixtures.h"
#include "platform/audiotoolbox/AacConverter.h"
#include "platform/videotoolbox/H264DecoderSession.h"

namespace qz::platform {
namespace {

using media::StreamMessage;
using media::Reference;
using media::VideoFixtures;

// One decoded picture copied out of the session, so the expected and actual pixels can be compared
// after the session has moved on or gone.
struct Picture {
  int64_t time = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> yuv;  ///< yuv420p as ffmpeg's rawvideo writes it.
};

// Drops the row padding: a stride may exceed the width, while ffmpeg's rawvideo has none. Chroma
// sizes round up, so 90x50 gives 45x25 chroma planes and 4500 + 2 * 1125 = 6750 bytes in all.
std::vector<uint8_t> packPlanes(const H264Picture& p) {
  std::vector<uint8_t> out;
  const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  for (int32_t r = 0; r < p.height; ++r) out.insert(out.end(), p.y + r * p.yStride, p.y + r * p.yStride + p.width);
  for (const uint8_t* plane : {p.cb, p.cr})
    for (int32_t r = 0; r < ch; ++r)
      out.insert(out.end(), plane + r * p.chromaStride, plane + r * p.chromaStride + cw);
  return out;
}

// Bytes 2 to 4 of an FLV AVC video tag hold a signed 24-bit big-endian offset from decode time to
// presentation time. The bytes FF FF D8 read as 0xFFFFD8, have the sign bit set, and become -40.
// The payload must have at least five bytes, which callers check first.
int32_t compositionOffset(const std::vector<uint8_t>& v) {
  int32_t c = int32_t(v[2]) << 16 | int32_t(v[3]) << 8 | v[4];
  return c & 0x800000 ? c - 0x1000000 : c;
}

struct VideoRun {
  std::vector<Picture> pictures;
  std::vector<int32_t> statuses;  ///< Of each access unit's decode.
  // Stays -1 when no configuration message arrives, since only the session's create writes it.
  int32_t createStatus = -1;
};

// Takes pictures until the session answers with any other status. The planes are copied before the
// next call reuses p.
void drain(H264DecoderSession& s, VideoRun& run) {
  H264Picture p;
  while (s.nextPicture(&p) == kVideoDecodeOk) run.pictures.push_back({p.presentationTime, p.width, p.height, packPlanes(p)});
}

/// Every video message through one session, as the pipeline feeds it.
VideoRun decodeVideo(const std::vector<StreamMessage>& messages) {
  VideoRun run;
  std::unique_ptr<H264DecoderSession> s;
  for (const StreamMessage& m : messages) {
    // Type 9 is video and codec id 7 is H.264. The five bytes checked here are the frame type and
    // codec, the packet type and the composition offset; what follows is the record or the access
    // unit.
    if (m.type != 9 || m.payload.size() < 5 || (m.payload[0] & 0xF) != 7) continue;
    const uint8_t* body = m.payload.data() + 5;
    const size_t n = m.payload.size() - 5;
    // Packet type 0 carries the configuration record and replaces any earlier session. Access
    // units that come before the first record are skipped, as there is no session to take them.
    if (m.payload[1] == 0) {
      s = H264DecoderSession::create(body, n, &run.createStatus);
    } else if (m.payload[1] == 1 && s) {
      int32_t rc;
      // Busy means the unit was not taken, so the same unit is offered again once the waiting
      // pictures are out. The message time is the decode time; adding the offset gives the
      // presentation time.
      while ((rc = s->decode(body, n, m.time, int64_t(m.time) + compositionOffset(m.payload))) == kVideoDecodeBusy)
        drain(*s, run);
      // Recorded once per unit, after the busy retries, so statuses[i] belongs to the i-th unit in
      // decode order. The test with cut units relies on that index.
      run.statuses.push_back(rc);
      drain(*s, run);
    }
  }
  if (s) {
    // Finishing comes before the last drain, because pictures held back for reordering have no
    // later unit to push them out.
    s->finish();
    drain(*s, run);
  }
  return run;
}

// The size checks are fatal so that the loop never indexes past the shorter list. Pixel buffers
// are compared inside EXPECT_TRUE, which keeps a mismatch from printing whole pictures.
void expectSamePictures(const VideoRun& run, const Reference& ref, int32_t width, int32_t height) {
  ASSERT_EQ(run.pictures.size(), ref.pictures.size());
  ASSERT_EQ(ref.times.size(), ref.pictures.size());
  for (size_t i = 0; i < run.pictures.size(); ++i) {
    EXPECT_EQ(run.pictures[i].width, width);
    EXPECT_EQ(run.pictures[i].height, height);
    EXPECT_EQ(run.pictures[i].time, ref.times[i]) << "picture " << i;
    EXPECT_TRUE(run.pictures[i].yuv == ref.pictures[i]) << "picture " << i << " differs";
  }
}

/// The configuration record of the clip's first video message.
std::vector<uint8_t> recordOf(const std::vector<StreamMessage>& messages) {
  // Requires more than the five header bytes, so a record found here is never empty.
  for (const StreamMessage& m : messages)
    if (m.type == 9 && m.payload.size() > 5 && m.payload[1] == 0) return {m.payload.begin() + 5, m.payload.end()};
  // An empty result means the clip has no configuration record; callers notice it through their
  // size or parse checks.
  return {};
}

// The size string goes to the encoder and the numbers to the checks, so both must state the same
// dimensions.
struct ClipCase {
  const char* container;
  const char* size;
  int32_t width, height;
};

class H264SessionClipTest : public ::testing::TestWithParam<ClipCase> {};

// Decodes the whole clip, then checks the statuses, the parsed record's size and finally the
// pictures against ffmpeg's. Both containers are reduced to the same kind of message first, so one
// decode path serves them.
TEST_P(H264SessionClipTest, EveryPictureMatchesFfmpegInPresentationOrder) {
  const ClipCase& c = GetParam();
  VideoFixtures fx;
  ASSERT_TRUE(media::makeAvcAacClip(fx, "clip", c.size));
  const std::string file = std::string("clip.") + c.container;
  const std::vector<StreamMessage> messages =
      file.ends_with(".flv") ? media::flvMessages(fx.read(file)) : media::mp4Messages(fx.path(file));
  const VideoRun run = decodeVideo(messages);
  EXPECT_EQ(run.createStatus, kVideoDecodeOk);
  for (int32_t rc : run.statuses) EXPECT_EQ(rc, kVideoDecodeOk);
  AvcConfiguration config;
  const std::vector<uint8_t> record = recordOf(messages);
  ASSERT_EQ(parseAvcConfiguration(record.data(), record.size(), &config), kVideoDecodeOk);
  EXPECT_EQ(config.width, c.width);
  EXPECT_EQ(config.height, c.height);
  const Reference ref = media::ffmpegPictures(fx, file, c.width, c.height);
  // Pins the expected count, so an empty reference and an empty run cannot pass as equal.
  ASSERT_EQ(ref.pictures.size(), 50u);
  expectSamePictures(run, ref, c.width, c.height);
  // B-frames: the pictures came out in another order than they went in.
  bool reordered = false;
  // Guards the test's premise: with every offset zero, presentation order would equal decode order
  // and the time checks would prove nothing about reordering.
  for (const StreamMessage& m : messages)
    if (m.type == 9 && m.payload.size() >= 5 && m.payload[1] == 1 && compositionOffset(m.payload) != 0) reordered = true;
  EXPECT_TRUE(reordered);
}

// 90x50 is not a multiple of the 16-pixel macroblock, so the coded picture is 96x64 and the SPS
// cropping must be applied to get the right size.
INSTANTIATE_TEST_SUITE_P(Clips, H264SessionClipTest,
                         ::testing::Values(ClipCase{"flv", "176x144", 176, 144}, ClipCase{"mp4", "176x144", 176, 144},
                                           ClipCase{"flv", "90x50", 90, 50}),
                         [](const auto& info) {
                           // Gives names such as flv_176 and mp4_176. They must be unique, so a
                           // new case with the same container and width needs a further part in
                           // its name.
                           return std::string(info.param.container) + "_" + std::to_string(info.param.width);
                         });

// Each row damages one thing in a record that is first shown to parse, so a refusal can be put
// down to that change.
TEST(H264SessionTest, BrokenConfigurationRecordsAreRefusedWithAStatus) {
  VideoFixtures fx;
  ASSERT_TRUE(media::makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "0.2"));
  const std::vector<uint8_t> good = recordOf(media::flvMessages(fx.read("clip.flv")));
  ASSERT_GT(good.size(), 10u);
  AvcConfiguration config;
  ASSERT_EQ(parseAvcConfiguration(good.data(), good.size(), &config), kVideoDecodeOk);
  EXPECT_EQ(config.lengthSize, 4);
  EXPECT_EQ(config.spsCount, 1);
  EXPECT_EQ(config.ppsCount, 1);
  EXPECT_EQ(config.width, 64);
  EXPECT_EQ(config.height, 48);
  // The record stores the SPS length as 16 bits, high byte first, at bytes 6 and 7. The SPS starts
  // at byte 8, and the PPS count follows it at 8 + spsLength.
  const size_t spsLength = size_t(good[6]) << 8 | good[7];
  struct Row {
    const char* what;
    std::vector<uint8_t> record;
  };
  // Changes a fresh copy each time, so edits do not add up from row to row.
  auto edit = [&](auto change) {
    std::vector<uint8_t> r = good;
    change(r);
    return r;
  };
  // The low two bits of byte 4 are the prefix length minus one, so 0xFE means three bytes. The low
  // five bits of byte 5 count the SPS, so 0xE0 means none. A NAL header of 0x68 has type 8, a PPS.
  // The cut row keeps the PPS count, its two length bytes and one byte of the PPS.
  const std::vector<Row> rows = {
      {"empty", {}},
      {"only the header", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"version 0", edit([](auto& r) { r[0] = 0; })},
      {"three-byte length prefixes", edit([](auto& r) { r[4] = 0xFE; })},
      {"no SPS", edit([](auto& r) { r[5] = 0xE0; })},
      {"SPS longer than the record", edit([](auto& r) { r[6] = 0x7F; })},
      {"SPS slot holding a PPS", edit([](auto& r) { r[8] = 0x68; })},
      {"cut inside the PPS", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(8 + spsLength + 4))},
      {"no PPS", edit([&](auto& r) { r[8 + spsLength] = 0; })},
      {"SPS cut after its profile", edit([&](auto& r) {
         // Leaves only the NAL header and the profile byte, then sets the stored length to 2 to
         // match. The PPS still lies where the length says, so only the SPS content is at fault.
         r.erase(r.begin() + 10, r.begin() + std::ptrdiff_t(8 + spsLength));
         r[6] = 0, r[7] = 2;
       })},
  };
  for (const Row& row : rows) {
    // Starts at -1 so that a create which leaves the status unwritten fails the check below.
    int32_t status = -1;
    EXPECT_EQ(H264DecoderSession::create(row.record.data(), row.record.size(), &status), nullptr) << row.what;
    EXPECT_EQ(status, kVideoDecodeBadConfiguration) << row.what;
  }
  // The status pointer is optional: the intact record opens a session with null there.
  EXPECT_NE(H264DecoderSession::create(good.data(), good.size(), nullptr), nullptr);

  // A picture wider than the decoder takes, though its record is sound.
  ASSERT_TRUE(fx.run("ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=blue:s=4112x2304:r=25 -frames:v 1 "
                     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " + fx.path("big.flv")));
  const std::vector<uint8_t> big = recordOf(media::flvMessages(fx.read("big.flv")));
  // The refusal below has the same status as a broken record, so this parse shows that the cause
  // is the size and not the record.
  ASSERT_EQ(parseAvcConfiguration(big.data(), big.size(), &config), kVideoDecodeOk);
  EXPECT_EQ(config.width, 4112);
  EXPECT_EQ(config.height, 2304);
  int32_t status = -1;
  EXPECT_EQ(H264DecoderSession::create(big.data(), big.size(), &status), nullptr);
  EXPECT_EQ(status, kVideoDecodeBadConfiguration);
}

// The reference comes from the intact file; only the messages in memory are cut.
TEST(H264SessionTest, CutAccessUnitsAreRefusedAndTheNextKeyFrameDecodesAsFfmpegDoes) {
  VideoFixtures fx;
  ASSERT_TRUE(media::makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "1"));
  std::vector<StreamMessage> messages = media::flvMessages(fx.read("clip.flv"));
  const Reference ref = media::ffmpegPictures(fx, "clip.flv", 64, 48);
  ASSERT_EQ(ref.pictures.size(), 25u);
  // The third access unit loses its second half; a fourth one keeps only two
  // bytes of its first length prefix.
  int units = 0;
  // Units are counted in decode order, which B-frames make different from presentation order.
  for (StreamMessage& m : messages) {
    if (m.type != 9 || m.payload.size() < 5 || m.payload[1] != 1) continue;
    ++units;
    // Keeps the five header bytes and half of the body: a payload of 105 bytes shrinks to 5 + 50 =
    // 55, so the unit ends before its contents do.
    if (units == 3) m.payload.resize(5 + (m.payload.size() - 5) / 2);
    if (units == 4) m.payload.resize(7);
  }
  const VideoRun run = decodeVideo(messages);
  ASSERT_GE(run.statuses.size(), 4u);
  EXPECT_EQ(run.statuses[2], kVideoDecodeBadData);
  EXPECT_EQ(run.statuses[3], kVideoDecodeBadData);
  // From the second key frame (picture 12) on, every picture is ffmpeg's.
  ASSERT_GE(run.pictures.size(), 13u);
  // 25 pictures less the first 12 leave 13. They are matched from the end, since the cut units may
  // cost pictures earlier on and shift the indexes from the front.
  const size_t tail = 13;
  for (size_t k = 1; k <= tail; ++k) {
    const Picture& got = run.pictures[run.pictures.size() - k];
    EXPECT_EQ(got.time, ref.times[ref.times.size() - k]);
    EXPECT_TRUE(got.yuv == ref.pictures[ref.pictures.size() - k]) << "picture -" << k;
  }
}

// Feeds the first units, flushes, then resumes at the second key frame and expects exactly the
// pictures from there on.
TEST(H264SessionTest, FlushDropsPicturesInFlightAndDecodingResumesAtAKeyFrame) {
  VideoFixtures fx;
  ASSERT_TRUE(media::makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "1"));
  const std::vector<StreamMessage> messages = media::flvMessages(fx.read("clip.flv"));
  const Reference ref = media::ffmpegPictures(fx, "clip.flv", 64, 48);
  ASSERT_EQ(ref.pictures.size(), 25u);
  const std::vector<uint8_t> record = recordOf(messages);
  std::unique_ptr<H264DecoderSession> s = H264DecoderSession::create(record.data(), record.size(), nullptr);
  ASSERT_TRUE(s);
  // Points into messages, which must outlive this list and stay unchanged.
  std::vector<const StreamMessage*> units;
  for (const StreamMessage& m : messages)
    if (m.type == 9 && m.payload.size() > 5 && m.payload[1] == 1) units.push_back(&m);
  ASSERT_EQ(units.size(), 25u);
  auto feed = [&](const StreamMessage& m) {
    return s->decode(m.payload.data() + 5, m.payload.size() - 5, m.time, int64_t(m.time) + compositionOffset(m.payload));
  };
  // A null picture pointer takes a picture and discards it. The assertion also ends the loop if
  // the session says busy yet has nothing to give, which would otherwise spin forever.
  for (size_t i = 0; i < 5; ++i) {
    int32_t rc;
    while ((rc = feed(*units[i])) == kVideoDecodeBusy) ASSERT_EQ(s->nextPicture(nullptr), kVideoDecodeOk);
    ASSERT_EQ(rc, kVideoDecodeOk);
  }
  // A seek: what was decoded before it never comes out.
  s->flush();
  EXPECT_EQ(s->nextPicture(nullptr), kVideoDecodeNoPicture);
  VideoRun run;
  for (size_t i = 12; i < units.size(); ++i) {
    // The high four bits of the first byte are the frame type, 1 for a key frame. This confirms
    // that decoding resumes on one and that the reference index 12 + i lines up.
    ASSERT_EQ((units[i]->payload[0] >> 4) == 1, i == 12 || i == 24) << i;
    int32_t rc;
    while ((rc = feed(*units[i])) == kVideoDecodeBusy) drain(*s, run);
    ASSERT_EQ(rc, kVideoDecodeOk);
    drain(*s, run);
  }
  s->finish();
  drain(*s, run);
  ASSERT_EQ(run.pictures.size(), 13u);
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(run.pictures[i].time, ref.times[12 + i]);
    EXPECT_TRUE(run.pictures[i].yuv == ref.pictures[12 + i]) << i;
  }
  // After finish the next access unit starts a new run of the stream.
  ASSERT_EQ(feed(*units[0]), kVideoDecodeOk);
  // With a single unit fed, finishing makes its picture come out without waiting for later units.
  s->finish();
  H264Picture p;
  ASSERT_EQ(s->nextPicture(&p), kVideoDecodeOk);
  EXPECT_TRUE(packPlanes(p) == ref.pictures[0]);
}

// ---------------------------------------------------------------------------
// AAC

struct AudioRun {
  // Interleaved samples, so a stereo frame takes two entries.
  std::vector<int16_t> pcm;
  int32_t rate = 0, channels = 0;
  int32_t createStatus = -1;
  std::vector<int32_t> statuses;
};

// Zero for rate and channels asks for the stream's own format. Each packet is decoded and then
// read dry before the next one goes in.
AudioRun decodeAudio(const std::vector<StreamMessage>& messages, int32_t rate, int32_t channels) {
  AudioRun run;
  std::unique_ptr<AacConverter> c;
  // Counted in samples while read counts frames: the largest read, 1000 frames, needs 2000 entries
  // in stereo.
  int16_t chunk[4096];
  for (const StreamMessage& m : messages) {
    // Type 8 is audio and format 10 in the high four bits is AAC. The second byte tells a
    // configuration (0) from a raw frame.
    if (m.type != 8 || m.payload.size() < 2 || (m.payload[0] >> 4) != 10) continue;
    if (m.payload[1] == 0) {
      c = AacConverter::create(m.payload.data() + 2, m.payload.size() - 2, rate, channels, &run.createStatus);
      continue;
    }
    if (!c) continue;
    run.statuses.push_back(c->decode(m.payload.data() + 2, m.payload.size() - 2));
    // Read in small pieces, as the pipeline's chunks do.
    for (int32_t n; (n = c->read(chunk, 300)) > 0;)
      run.pcm.insert(run.pcm.end(), chunk, chunk + n * c->outputChannels());
  }
  if (c) {
    // Draining makes the converter give up what it still holds; without it the tail would be
    // missing and the length would differ from ffmpeg's.
    c->drain();
    for (int32_t n; (n = c->read(chunk, 1000)) > 0;)
      run.pcm.insert(run.pcm.end(), chunk, chunk + n * c->outputChannels());
    run.rate = c->outputRate();
    run.channels = c->outputChannels();
  }
  return run;
}

TEST(AacConverterTest, PcmOfAnFlvClipIsFfmpegsInTheStreamsOwnFormat) {
  VideoFixtures fx;
  ASSERT_TRUE(media::makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "1"));
  const AudioRun run = decodeAudio(media::flvMessages(fx.read("clip.flv")), 0, 0);
  EXPECT_EQ(run.createStatus, kAudioDecodeOk);
  for (int32_t rc : run.statuses) EXPECT_EQ(rc, kAudioDecodeOk);
  EXPECT_EQ(run.rate, 44100);
  EXPECT_EQ(run.channels, 2);
  const std::vector<int16_t> ref = media::ffmpegPcm(fx, "clip.flv", "");
  // A lower bound that keeps a nearly empty reference from passing; one second of stereo is about
  // 88200 samples.
  ASSERT_GT(ref.size(), 44100u);
  ASSERT_EQ(run.pcm.size(), ref.size());
  EXPECT_TRUE(run.pcm == ref);
}

TEST(AacConverterTest, MonoAt48kHzComesOutAsFfmpegResamplesItTo44kHzStereo) {
  VideoFixtures fx;
  ASSERT_TRUE(media::makeAvcAacClip(fx, "clip", "64x48", 48000, 1, "1"));
  const std::vector<StreamMessage> messages = media::flvMessages(fx.read("clip.flv"));
  // The native format is checked first, so a mismatch in the second run points to the resampling
  // or upmix and not to the AAC decoding.
  const AudioRun own = decodeAudio(messages, 0, 0);
  EXPECT_EQ(own.rate, 48000);
  EXPECT_EQ(own.channels, 1);
  EXPECT_TRUE(own.pcm == media::ffmpegPcm(fx, "clip.flv", ""));
  const AudioRun run = decodeAudio(messages, 44100, 2);
  EXPECT_EQ(run.rate, 44100);
  EXPECT_EQ(run.channels, 2);
  const std::vector<int16_t> ref = media::ffmpegPcm(fx, "clip.flv", "-ar 44100 -ac 2");
  ASSERT_GT(ref.size(), 80000u);
  ASSERT_EQ(run.pcm.size(), ref.size());
  EXPECT_TRUE(run.pcm == ref);
}

TEST(AacConverterTest, Mp4SamplesDecodeToTheSamePcmAsTheFlvCopy) {
  VideoFixtures fx;
  ASSERT_TRUE(media::makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "1"));
  const AudioRun flv = decodeAudio(media::flvMessages(fx.read("clip.flv")), 0, 0);
  const AudioRun mp4 = decodeAudio(media::mp4Messages(fx.path("clip.mp4")), 0, 0);
  EXPECT_EQ(mp4.createStatus, kAudioDecodeOk);
  // Two empty runs would compare equal, so the FLV side must have produced samples.
  ASSERT_FALSE(flv.pcm.empty());
  EXPECT_TRUE(mp4.pcm == flv.pcm);
}

TEST(AacConverterTest, BadConfigurationsAndFramesGiveAStatus) {
  struct Row {
    const char* what;
    std::vector<uint8_t> config;
  };
  // The configuration packs five bits of object type, four of rate index and four of channels.
  // 0x12 0x48 reads as 2, 4 and 9, 0x16 0x90 has rate index 13, and 0x17 0x80 has index 15, which
  // promises a 24-bit rate that the three bytes cannot hold.
  const std::vector<Row> rows = {
      {"empty", {}},
      {"one byte", {0x12}},
      {"object type 0", {0x00, 0x10}},
      {"reserved rate index", {0x16, 0x90}},
      {"explicit rate cut short", {0x17, 0x80, 0x00}},
      {"channel configuration 9", {0x12, 0x48}},
  };
  for (const Row& row : rows) {
    int32_t status = -1;
    EXPECT_EQ(AacConverter::create(row.config.data(), row.config.size(), 0, 0, &status), nullptr) << row.what;
    EXPECT_EQ(status, kAudioDecodeBadConfiguration) << row.what;
  }
  // AAC LC, 44.1 kHz, stereo.
  const uint8_t lc[] = {0x12, 0x10};
  AacConfiguration parsed;
  ASSERT_EQ(parseAacConfiguration(lc, 2, &parsed), kAudioDecodeOk);
  EXPECT_EQ(parsed.objectType, 2);
  EXPECT_EQ(parsed.sampleRate, 44100);
  EXPECT_EQ(parsed.channelConfiguration, 2);
  int32_t status = -1;
  std::unique_ptr<AacConverter> c = AacConverter::create(lc, 2, 0, 0, &status);
  ASSERT_TRUE(c) << status;
  const uint8_t garbage[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x21, 0x1B};
  // Refused input, whether malformed or empty, must leave nothing to read, which the buffered
  // count confirms.
  EXPECT_EQ(c->decode(garbage, sizeof garbage), kAudioDecodeBadData);
  EXPECT_EQ(c->decode(nullptr, 0), kAudioDecodeBadData);
  EXPECT_EQ(c->buffered(), 0);
}

}  // namespace
}  // namespace qz::platform
