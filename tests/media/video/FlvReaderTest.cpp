// The FLV tag reader over appended bytes: files ffmpeg writes read tag by tag
// exactly as ffprobe lists their packets (time, size, position, key frames)
// and flvmeta dumps their tags, and their onMetaData as ffprobe shows it; hand-made streams for the header
// offset, split headers, timestamps, seek points and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/containers/FlvReader.h"

namespace qz::media {
namespace {

// Builds FLV streams by hand or has ffmpeg write them, then passes their bytes through an
// AppendedByteQueue to an FlvReader. A stream is put together in file order: header, a zero
// previous-tag size, then tags that each end with their own size. readAll appends block by block,
// probes until the reader has enough to decide, and only then drains nextTag, which gives null
// until a whole payload has come. The tests compare the collected tags and seek points, or the
// queue's counters, with known values or with what ffprobe and flvmeta list.
std::vector<uint8_t> flvHeader(uint8_t flags, uint32_t offset) {
  // Nine bytes come out whatever offset says, so a caller claiming a larger offset has to add the
  // padding itself.
  std::vector<uint8_t> b = {'F', 'L', 'V', 1, flags, uint8_t(offset >> 24), uint8_t(offset >> 16), uint8_t(offset >> 8),
                            uint8_t(offset)};
  return b;
}

void appendTag(std::vector<uint8_t>& b, uint8_t type, uint32_t timestamp, const std::vector<uint8_t>& payload) {
  const uint32_t n = uint32_t(payload.size());
  // Sizes and times are big-endian, and the timestamp's top byte follows its low three: 0x01020304
  // is written 02 03 04 01. The size has 24 bits, so a payload must stay below 16 MB. The stream
  // id is 1.
  const uint8_t h[11] = {type,
                         uint8_t(n >> 16),
                         uint8_t(n >> 8),
                         uint8_t(n),
                         uint8_t(timestamp >> 16),
                         uint8_t(timestamp >> 8),
                         uint8_t(timestamp),
                         uint8_t(timestamp >> 24),
                         0,
                         0,
                         1};
  b.insert(b.end(), h, h + 11);
  b.insert(b.end(), payload.begin(), payload.end());
  // The trailing size counts the 11 header bytes but not these four.
  const uint32_t prev = n + 11;
  b.insert(b.end(), {uint8_t(prev >> 24), uint8_t(prev >> 16), uint8_t(prev >> 8), uint8_t(prev)});
}

void appendPrevSize0(std::vector<uint8_t>& b) { b.insert(b.end(), {0, 0, 0, 0}); }

struct Reading {
  std::vector<std::unique_ptr<RtmpMessage>> tags;
  // Each pair is a time in seconds and the byte position where the tag starts.
  std::vector<std::pair<double, double>> seekPoints;
  bool isFlv = false;
};

/// Feeds `bytes` in blocks of `block` bytes, probing first, taking every tag.
Reading readAll(const std::vector<uint8_t>& bytes, size_t block) {
  Reading r;
  // Declared before the reader, which works on it through a pointer, so it is destroyed after the
  // reader.
  AppendedByteQueue q;
  FlvReader reader(&q, [&r](double s, double p) { r.seekPoints.emplace_back(s, p); });
  bool probed = false;
  for (size_t at = 0; at < bytes.size(); at += block) {
    q.append(bytes.data() + at, std::min(block, bytes.size() - at));
    if (!probed) {
      bool enough = false;
      reader.probe(enough, r.isFlv);
      // Nothing is lost by waiting: the bytes stay queued and the next block is added behind them.
      if (!enough) continue;
      probed = true;
      if (!r.isFlv) return r;
    }
    while (std::unique_ptr<RtmpMessage> m = reader.nextTag()) r.tags.push_back(std::move(m));
  }
  return r;
}

TEST(FlvReaderTest, BodyStartsAtTheHeadersDataOffset) {
  for (uint32_t offset : {9u, 13u}) {
    std::vector<uint8_t> f = flvHeader(4, offset);
    // At 13 this adds four filler bytes, at 9 none. A reader that ignored the offset would take
    // the filler as the previous-tag size and read the tag four bytes early.
    f.resize(offset, 0xEE);  // extra header bytes
    appendPrevSize0(f);
    appendTag(f, 8, 5, {0x2E, 1, 2});
    Reading r = readAll(f, f.size());
    ASSERT_TRUE(r.isFlv);
    ASSERT_EQ(r.tags.size(), 1u) << offset;
    EXPECT_EQ(r.tags[0]->timestamp(), 5u);
    EXPECT_EQ(r.tags[0]->dataSize(), 3u);
    EXPECT_EQ(r.tags[0]->payload()[2], 2);
  }
}

// A data offset below the header's own 9 bytes (down to 0) once made the skip
// count wrap around to some 4 GB: the stream's every tag was swallowed. The
// body now starts right after the header.
TEST(FlvReaderTest, DataOffsetBelowNineStartsTheBodyAfterTheHeader) {
  for (uint32_t offset : {0u, 3u, 5u, 8u}) {
    std::vector<uint8_t> f = flvHeader(4, offset);
    appendPrevSize0(f);
    appendTag(f, 8, 7, {0x2E, 9});
    appendTag(f, 8, 8, {0x2E, 10});
    // Blocks of 3 bring the 9-byte header in three appends, so the probe first has to ask for
    // more.
    Reading r = readAll(f, 3);
    ASSERT_EQ(r.tags.size(), 2u) << "offset " << offset;
    EXPECT_EQ(r.tags[1]->timestamp(), 8u);
  }
}

TEST(FlvReaderTest, SplitHeadersAndOneByteAppendsAssembleWholeTags) {
  std::vector<uint8_t> f = flvHeader(1, 9);
  appendPrevSize0(f);
  std::vector<uint8_t> big(100000);
  // The pattern repeats only every 256 bytes, so a lost, doubled or shifted byte shows in the
  // comparison.
  for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7);
  big[0] = 0x12;
  appendTag(f, 9, 40, big);
  appendTag(f, 18, 0, {2, 0, 1, 'x'});
  // The first tag's header covers bytes 13 to 23. Blocks of 5 split it at 15 and 20, blocks of 11
  // at 22, and blocks of 1 everywhere.
  for (size_t block : {1u, 5u, 11u, 4096u}) {
    Reading r = readAll(f, block);
    ASSERT_EQ(r.tags.size(), 2u) << block;
    ASSERT_EQ(r.tags[0]->dataSize(), big.size());
    EXPECT_EQ(std::vector<uint8_t>(r.tags[0]->payload(), r.tags[0]->payload() + big.size()), big);
    EXPECT_EQ(r.tags[1]->type(), 18);
    EXPECT_EQ(r.tags[1]->streamId(), 1u);
  }
}

TEST(FlvReaderTest, TimestampExtensionAndCompositionOffset) {
  // Low time bytes 00 00 01 with the extension byte 0xFF make 0xFF000001.
  const uint8_t h[11] = {9, 0, 0, 5, 0, 0, 1, 0xFF, 0, 0, 0};
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(h);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->timestamp(), 0xFF000001u);
  // 0x27 is an AVC inter frame and 1 a NAL packet. The offset FF FF F6 is signed 24-bit, -10, so a
  // time of 1000 is presented at 990; without sign extension it would be 16777206.
  const uint8_t nal[5] = {0x27, 1, 0xFF, 0xFF, 0xF6};
  std::memcpy(m->payload(), nal, 5);
  m->setTimestamp(1000);
  EXPECT_TRUE(m->isAvc());
  EXPECT_FALSE(m->isAvcSequenceHeader());
  EXPECT_EQ(m->compositionTimeOffset(), -10);
  EXPECT_EQ(m->presentationTime(), 990);
  // 0x17 is an AVC key frame, and packet type 0 makes it the sequence header.
  m->payload()[0] = 0x17;
  m->payload()[1] = 0;
  EXPECT_TRUE(m->isAvcSequenceHeader());
  EXPECT_TRUE(m->isKeyframe());
}

TEST(FlvReaderTest, SeekPointsFollowTheVideoFlag) {
  // Flag 4 announces audio alone, so every audio tag becomes a seek point.
  std::vector<uint8_t> audioOnly = flvHeader(4, 9);
  appendPrevSize0(audioOnly);
  for (uint32_t t = 0; t < 3; t++) appendTag(audioOnly, 8, t * 100, {0x2E, 0});
  Reading a = readAll(audioOnly, 7);
  ASSERT_EQ(a.seekPoints.size(), 3u);
  EXPECT_DOUBLE_EQ(a.seekPoints[1].first, 0.1);
  EXPECT_DOUBLE_EQ(a.seekPoints[0].second, 13.0);
  // The first tag starts at 13 (9 header bytes and 4 of size) and takes 11 + 2 + 4 bytes, so the
  // second starts at 30.
  EXPECT_DOUBLE_EQ(a.seekPoints[1].second, 13.0 + 11 + 2 + 4);

  // Flag 5 announces video too. Now only the key frames (0x12) at 0 and 2000 ms count; the inter
  // frame (0x22) and the audio tags give no point.
  std::vector<uint8_t> video = flvHeader(5, 9);
  appendPrevSize0(video);
  appendTag(video, 8, 0, {0x2E, 0});
  appendTag(video, 9, 0, {0x12, 0});
  appendTag(video, 9, 100, {0x22, 0});
  appendTag(video, 8, 100, {0x2E, 0});
  appendTag(video, 9, 2000, {0x12, 0});
  Reading v = readAll(video, 64);
  ASSERT_EQ(v.seekPoints.size(), 2u);
  EXPECT_DOUBLE_EQ(v.seekPoints[0].first, 0.0);
  EXPECT_DOUBLE_EQ(v.seekPoints[1].first, 2.0);
}

TEST(FlvReaderTest, PlayableAudioAndClassification) {
  struct Row {
    uint8_t first;
    bool playable;
  } rows[] = {{0x2E, true}, {0xBE, true}, {0xE2, false}, {0x9E, false}, {0xAF, true}, {0xC2, false}, {0xF0, false}};
  // The high four bits hold the sound format: 0x2E plays while 0xE2, the same digits swapped, does
  // not.
  for (const Row& row : rows) EXPECT_EQ(isPlayableSoundFormat(row.first), row.playable) << int(row.first);
  std::unique_ptr<RtmpMessage> empty = RtmpMessage::create(8, 0, 0);
  // An audio tag without a payload has no format byte to judge and counts as playable.
  EXPECT_TRUE(empty->isPlayableAudio());
  EXPECT_EQ(empty->channel(), MessageChannel::kAudio);
  EXPECT_FALSE(empty->containsName("onMetaData"));
  EXPECT_EQ(RtmpMessage::create(23, 0, 0)->channel(), MessageChannel::kOther);
  EXPECT_EQ(RtmpMessage::create(20, 0, 0)->channel(), MessageChannel::kData);
  std::unique_ptr<RtmpMessage> aac = RtmpMessage::create(8, 2, 0);
  aac->payload()[0] = 0xAF;
  EXPECT_TRUE(aac->isAacSequenceHeader());
  std::unique_ptr<RtmpMessage> info = RtmpMessage::create(9, 2, 0);
  info->payload()[0] = 0x52;
  EXPECT_TRUE(info->isVideoInfoFrame());
  std::unique_ptr<RtmpMessage> copy = info->clone();
  EXPECT_EQ(copy->payload()[0], 0x52);
  EXPECT_EQ(copy->dataSize(), 2u);
}

TEST(FlvReaderTest, TruncatedTagWaitsAndResetDropsIt) {
  std::vector<uint8_t> f = flvHeader(4, 9);
  appendPrevSize0(f);
  appendTag(f, 8, 0, {0x2E, 1, 2, 3, 4});
  AppendedByteQueue q;
  FlvReader reader(&q);
  // The last six bytes are two of payload and the four of the trailing size.
  q.append(f.data(), f.size() - 6);  // payload short by two bytes
  bool enough, isFlv;
  reader.probe(enough, isFlv);
  ASSERT_TRUE(enough && isFlv);
  EXPECT_FALSE(reader.nextTag());
  // Only the two payload bytes are added, so the tag must come out before its trailing size has
  // arrived.
  q.append(f.data() + f.size() - 6, 2);
  std::unique_ptr<RtmpMessage> m = reader.nextTag();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload()[4], 4);

  // A tag cut short and then reset: the next tag reads from its own header.
  AppendedByteQueue q2;
  FlvReader r2(&q2);
  q2.append(f.data(), f.size() - 6);
  r2.probe(enough, isFlv);
  EXPECT_FALSE(r2.nextTag());
  r2.reset();
  q2.clear();
  std::vector<uint8_t> tag;
  appendTag(tag, 9, 33, {0x22});
  // After reset() the reader expects a tag header at once: neither a file header nor a
  // previous-tag size comes before this tag.
  q2.append(tag.data(), tag.size());
  std::unique_ptr<RtmpMessage> m2 = r2.nextTag();
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->timestamp(), 33u);
}

TEST(FlvReaderTest, NotFlvAndShortProbes) {
  AppendedByteQueue q;
  FlvReader reader(&q);
  bool enough, isFlv;
  q.append(reinterpret_cast<const uint8_t*>("FLV\1\5"), 5);
  reader.probe(enough, isFlv);
  EXPECT_FALSE(enough);
  // An undecided probe leaves the bytes queued, so it can be repeated once more have come.
  EXPECT_EQ(q.available(), 5u);
  AppendedByteQueue other;
  FlvReader r2(&other);
  other.append(reinterpret_cast<const uint8_t*>("FWS\x0a\0\0\0\0\0\0"), 10);
  r2.probe(enough, isFlv);
  EXPECT_TRUE(enough);
  EXPECT_FALSE(isFlv);
  // Bytes that turn out not to be FLV are left unread too, for whoever handles them next.
  EXPECT_EQ(other.available(), 10u);
}

// A header claiming the largest size takes memory only as its bytes come.
TEST(FlvReaderTest, AbsurdSizeGrowsWithTheBytesThatArrive) {
  std::vector<uint8_t> f = flvHeader(4, 9);
  appendPrevSize0(f);
  // The size field claims 0xFFFFFF, 16777215 bytes, of which 100 follow.
  const uint8_t h[11] = {8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0};
  f.insert(f.end(), h, h + 11);
  f.resize(f.size() + 100, 0x2E);
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(f.data(), f.size());
  bool enough, isFlv;
  reader.probe(enough, isFlv);
  EXPECT_FALSE(reader.nextTag());
  EXPECT_EQ(q.available(), 0u);
  // Everything was taken: 9 + 4 + 11 + 100 = 124 bytes, with the payload's part now in the pending
  // tag.
  EXPECT_EQ(q.consumed(), f.size());
  ASSERT_TRUE(reader.pending());
  EXPECT_LE(reader.pending()->capacity(), 64u * 1024);
}

// ---- files ffmpeg writes, against ffprobe.

/// A tiny AMF0 reader for the metadata a test compares: numbers, booleans,
/// strings, and objects or ECMA arrays of them.
struct Amf0 {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  // Reads n bytes, big-endian, at most 4. Past the end it clears ok and supplies zeros instead of
  // reading on.
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | (p < end ? *p++ : (ok = false, 0));
    return v;
  }
  std::string str() {
    uint32_t n = u(2);
    if (uint32_t(end - p) < n) return ok = false, "";
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
  // Returns a scalar as text and also stores it under key when both are given. Objects and arrays
  // recurse with the same map, so nested fields end up flat beside the outer ones, and the
  // container itself returns an empty string.
  std::string value(std::map<std::string, std::string>* into, const std::string& key) {
    uint8_t marker = uint8_t(u(1));
    std::string out;
    switch (marker) {
      case 0: {
        // Two statements keep the high half read before the low one.
        uint64_t bits = uint64_t(u(4)) << 32;
        bits |= u(4);
        double d;
        std::memcpy(&d, &bits, 8);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", d);
        out = buf;
        break;
      }
      case 1:
        out = u(1) ? "true" : "false";
        break;
      case 2:
        out = str();
        break;
      case 8:
        // The array's count is skipped, since the end marker closes the list as it does for an
        // object.
        u(4);
        [[fallthrough]];
      case 3:
        while (ok && p < end) {
          std::string k = str();
          // An empty key followed by 9 ends the object; an empty key before another marker is a
          // value that is read but not stored.
          if (k.empty() && p < end && *p == 9) {
            p++;
            break;
          }
          value(into, k);
        }
        return "";
      default:
        // The length of an unknown type is not known, so nothing after it could be read. Clearing
        // ok also ends the enclosing loops.
        ok = false;
        return "";
    }
    if (into && !key.empty()) (*into)[key] = out;
    return out;
  }
};

struct FileCase {
  const char* name;
  const char* video;  // ffmpeg's video options, or "" for none
  const char* audio;  // ffmpeg's audio options, or "" for none
};

class FlvFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(FlvFileTest, TagsAreWhatFfprobeAndFlvmetaList) {
  const FileCase& c = GetParam();
  VideoFixtures fx;
  std::string cmd = "ffmpeg -v error -y";
  if (*c.video) cmd += " -f lavfi -i testsrc=size=96x64:rate=10";
  if (*c.audio) cmd += " -f lavfi -i sine=f=440:sample_rate=44100";
  // The test sources run endlessly, so this limit ends the clip.
  cmd += " -t 1";
  cmd += *c.video ? std::string(" ") + c.video : " -vn";
  cmd += *c.audio ? std::string(" ") + c.audio : " -an";
  cmd += " " + fx.path("clip.flv");
  ASSERT_TRUE(fx.run(cmd));
  std::vector<uint8_t> file = fx.read("clip.flv");
  // Blocks of 997 bytes cut tags at ever different places.
  Reading r = readAll(file, 997);
  ASSERT_TRUE(r.isFlv);

  std::vector<std::string> packets = splitLines(fx.output(
      "ffprobe -v error -show_packets -of csv=p=0 -show_entries packet=codec_type,pts,size,pos,flags " +
      fx.path("clip.flv")));
  std::vector<const RtmpMessage*> media;
  const RtmpMessage* meta = nullptr;
  for (const auto& m : r.tags) {
    if (m->type() == 8 || m->type() == 9)
      media.push_back(m.get());
    else if (m->type() == 18 && m->containsName("onMetaData") && !meta)
      meta = m.get();
  }
  // The loop below indexes packets and media with one counter, so their counts have to agree
  // first.
  ASSERT_EQ(media.size(), packets.size());
  ASSERT_FALSE(packets.empty());
  // The position each tag started at, found again from the file order.
  uint64_t position = 13;
  size_t k = 0;
  for (const auto& m : r.tags) {
    if (m->type() == 8 || m->type() == 9) {
      std::vector<std::string> f = splitFields(packets[k]);
      ASSERT_EQ(f.size(), 5u) << packets[k];
      const RtmpMessage* t = media[k];
      EXPECT_EQ(f[0], t->type() == 8 ? "audio" : "video") << k;
      EXPECT_EQ(std::stoul(f[1]), t->timestamp()) << k;
      // ffprobe's packet size leaves out the codec bytes that open the payload, so a 100-byte MP3
      // tag is listed as 99. AAC has a second such byte. A codec with a longer prefix needs its
      // own count here.
      uint32_t headerBytes = 1;
      if (t->type() == 8 && (t->payload()[0] >> 4) == 10) headerBytes = 2;
      EXPECT_EQ(std::stoul(f[2]) + headerBytes, t->dataSize()) << k;
      EXPECT_EQ(std::stoull(f[3]), position) << k;
      const bool key = f[4][0] == 'K';
      // ffprobe flags every audio packet as key, so only video depends on isKeyframe().
      EXPECT_EQ(key, t->type() == 8 || t->isKeyframe()) << k;
      k++;
    }
    // Script tags advance the position too, although ffprobe lists no packet for them.
    position += 11 + m->dataSize() + 4;
  }

  ASSERT_TRUE(meta);
  Amf0 amf{meta->payload(), meta->payload() + meta->dataSize()};
  std::map<std::string, std::string> values;
  // The payload holds two values: the name, then the array with the fields.
  EXPECT_EQ(amf.value(nullptr, ""), "onMetaData");
  amf.value(&values, "");
  EXPECT_TRUE(amf.ok);
  std::map<std::string, std::string> probe;
  for (const std::string& line :
       splitLines(fx.output("ffprobe -v error -show_format -show_streams -of flat " + fx.path("clip.flv")))) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    // The flat format quotes strings but not numbers.
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    probe[line.substr(0, eq)] = v;
  }
  EXPECT_NEAR(std::stod(values["duration"]), std::stod(probe["format.duration"]), 2e-6);
  EXPECT_EQ(values["encoder"], probe["format.tags.encoder"]);
  std::string vs, as;
  // Stream order is not assumed. With a single stream, the lookup of the second gives an empty
  // string and matches neither.
  for (int i = 0; i < 2; i++) {
    const std::string s = "streams.stream." + std::to_string(i) + ".";
    if (probe[s + "codec_type"] == "video") vs = s;
    if (probe[s + "codec_type"] == "audio") as = s;
  }
  if (*c.video) {
    EXPECT_EQ(std::stod(values["width"]), std::stod(probe[vs + "width"]));
    EXPECT_EQ(std::stod(values["height"]), std::stod(probe[vs + "height"]));
    EXPECT_EQ(std::stod(values["framerate"]), 10.0);
  }
  if (*c.audio && values.count("audiosamplerate") && !as.empty()) {
    EXPECT_EQ(std::stod(values["audiosamplerate"]), std::stod(probe[as + "sample_rate"]));
  }

  // flvmeta's dump of every tag, script tags included: type, time, size, offset.
  if (std::system("command -v flvmeta >/dev/null 2>&1") != 0) {
    std::printf("flvmeta is not installed (scripts/setup.sh installs it): its tag dump is not compared\n");
    // Without flvmeta the test ends here and rests on the ffprobe comparison.
    return;
  }
  const std::string dump = fx.output("flvmeta -F -j " + fx.path("clip.flv"));
  const std::regex tagPattern(
      "\\{\"type\":\"([a-zA-Z]+)\",\"timestamp\":([0-9]+),\"dataSize\":([0-9]+),\"offset\":([0-9]+)");
  std::vector<std::string> theirs, ours;
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), tagPattern); it != std::sregex_iterator(); ++it)
    theirs.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str());
  uint64_t offset = 13;
  for (const auto& m : r.tags) {
    const char* kind = m->type() == 8 ? "audio" : m->type() == 9 ? "video" : "scriptData";
    ours.push_back(std::string(kind) + " " + std::to_string(m->timestamp()) + " " + std::to_string(m->dataSize()) +
                   " " + std::to_string(offset));
    offset += 11 + m->dataSize() + 4;
  }
  // An empty list means the pattern no longer fits flvmeta's output, which is a different failure
  // from tags that disagree.
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
}

// speex_only and h263_only leave one option empty, which turns into -vn or -an and skips that
// stream's checks.
INSTANTIATE_TEST_SUITE_P(
    Codecs, FlvFileTest,
    testing::Values(FileCase{"h263_adpcm", "-c:v flv -q:v 4", "-c:a adpcm_swf -ar 22050"},
                    FileCase{"h263_mp3", "-c:v flv -q:v 8 -g 4", "-c:a libmp3lame -ar 44100 -b:a 64k"},
                    FileCase{"h263_nellymoser", "-c:v flv", "-c:a nellymoser -ar 22050"},
                    FileCase{"screen_pcm", "-c:v flashsv -pix_fmt bgr24", "-c:a pcm_s16le -ar 11025"},
                    FileCase{"screen2_alaw", "-c:v flashsv2 -pix_fmt bgr24", "-c:a pcm_alaw -ar 8000 -ac 1"},
                    FileCase{"speex_only", "", "-c:a libspeex -ar 16000 -ac 1"},
                    FileCase{"h263_only", "-c:v flv -q:v 2", ""}),
    [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qz::media
