// The MP4 and F4V reader: files ffmpeg writes (H.264 with AAC, with and
// without the movie box first, the F4V muxer, MPEG-4 part 2 video, timed
// text from a subtitle file, XMP written by exiftool) walked sample by
// sample exactly as ffprobe lists their packets, and their onMetaData as
// ffprobe shows the streams; hand-made movies for the sample walk and for
// bad input; the byte sources under the reader.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/video/StreamMessages.h"
#include "media/video/VideoFixtures.h"
#include "media/video/containers/ByteSource.h"
#include "media/video/containers/Mp4Reader.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {
namespace {

// ---------------------------------------------------------------------------
// AMF0 as the script data messages write it, read back into "path=value"
// lines ("onMetaData.trackinfo.0.timescale=8000") for the tests to look up.

struct AmfLines {
  std::string handler;
  std::map<std::string, std::string> values;
  std::vector<std::string> order;  ///< Top-level property names in order.
  bool ok = true;
};

class AmfReader {
 public:
  AmfReader(const std::vector<uint8_t>& b, AmfLines& out) : b_(b), out_(out) {}
  void run(bool amf3) {
    if (amf3) at_++;
    if (u8() != 2) return fail();
    out_.handler = str16();
    if (u8() != 8) return fail();
    at_ += 4;
    properties("", true);
  }

 private:
  void fail() { out_.ok = false; }
  uint8_t u8() { return at_ < b_.size() ? b_[at_++] : (fail(), 0); }
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | u8();
    return v;
  }
  std::string str16() {
    const uint32_t n = u(2);
    if (at_ + n > b_.size()) return fail(), std::string();
    std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
    at_ += n;
    return s;
  }
  void properties(const std::string& prefix, bool top) {
    while (out_.ok) {
      const std::string n = str16();
      if (n.empty()) {
        if (u8() != 9) fail();
        return;
      }
      if (top) out_.order.push_back(n);
      value(prefix + n);
    }
  }
  void value(const std::string& path) {
    const uint8_t m = u8();
    if (m == 0) {
      uint64_t bits = uint64_t(u(4)) << 32;
      bits |= u(4);
      double d;
      std::memcpy(&d, &bits, 8);
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", d);
      out_.values[path] = text;
    } else if (m == 2) {
      out_.values[path] = str16();
    } else if (m == 3) {
      properties(path + ".", false);
    } else if (m == 8) {
      at_ += 4;
      properties(path + ".", false);
    } else if (m == 0x11 && u8() == 0x0C) {
      // AMF3 byte data: a variable-length (length << 1 | 1), then the bytes.
      uint32_t v = 0;
      for (int i = 0; i < 4; i++) {
        const uint8_t c = u8();
        if (i == 3) {
          v = v << 8 | c;
          break;
        }
        v = v << 7 | (c & 0x7F);
        if (!(c & 0x80)) break;
      }
      const uint32_t n = v >> 1;
      if (at_ + n > b_.size()) return fail();
      out_.values[path] = std::string(reinterpret_cast<const char*>(b_.data() + at_), n);
      at_ += n;
    } else if (m == 0x0A) {
      const uint32_t n = u(4);
      out_.values[path + ".length"] = std::to_string(n);
      for (uint32_t i = 0; i < n && out_.ok; i++) value(path + "." + std::to_string(i));
    } else {
      fail();
    }
  }
  const std::vector<uint8_t>& b_;
  AmfLines& out_;
  size_t at_ = 0;
};

AmfLines readAmf(const std::vector<uint8_t>& b, bool amf3 = false) {
  AmfLines out;
  AmfReader(b, out).run(amf3);
  return out;
}

double num(const AmfLines& a, const std::string& path) {
  auto it = a.values.find(path);
  if (it == a.values.end()) {
    ADD_FAILURE() << "no " << path;
    return NAN;
  }
  return std::stod(it->second);
}

std::string str(const AmfLines& a, const std::string& path) {
  auto it = a.values.find(path);
  return it == a.values.end() ? "<none>" : it->second;
}

// ---------------------------------------------------------------------------

struct Walk {
  std::vector<Mp4SampleRecord> records;
  bool parsed = false;
};

Walk walk(Mp4Reader& reader, ByteSource& source, int64_t limit) {
  Walk w;
  EXPECT_TRUE(source.open());
  w.parsed = reader.parse(&source, nullptr, limit, -1) == 1;
  Mp4SampleRecord r;
  while (w.parsed && reader.nextSample(r)) {
    w.records.push_back(r);
    if (w.records.size() > 100000) break;
  }
  return w;
}

struct ProbePacket {
  int stream;
  int64_t pts, dts, duration, size, pos;
  bool key;
  bool discard = false;  ///< Read only to decode the packets an edit shows.
};

std::vector<ProbePacket> probePackets(const VideoFixtures& fx, const std::string& file) {
  std::vector<ProbePacket> out;
  const std::string csv =
      fx.output("ffprobe -v error -show_entries packet=stream_index,pts,dts,duration,size,pos,flags -of csv=p=0 " +
                fx.path(file));
  for (const std::string& line : splitLines(csv)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() < 7) continue;
    out.push_back({std::stoi(f[0]), std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]), std::stoll(f[4]),
                   std::stoll(f[5]), f[6].find('K') != std::string::npos, f[6].find('D') != std::string::npos});
  }
  return out;
}

/// "key=value" fields of one ffprobe stream section.
std::map<std::string, std::string> probeStream(const VideoFixtures& fx, const std::string& file, int index,
                                               const std::string& options = "") {
  std::map<std::string, std::string> out;
  const std::string text = fx.output("ffprobe -v error " + options + "-select_streams " + std::to_string(index) +
                                     " -show_streams -of default=nw=1 " + fx.path(file));
  for (const std::string& line : splitLines(text)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

int64_t msOf(int64_t units, uint32_t timescale) { return std::llround(double(units) / timescale * 1000.0); }

/// ffprobe's times have the file's edit lists applied; the reader's are
/// those moved on alike so that the earliest of its tracks starts at 0.
int64_t startShift(const std::vector<ProbePacket>& packets, const Mp4Reader& reader) {
  int64_t shift = 0;
  for (size_t stream = 0; stream < reader.tracks().size(); stream++) {
    const Mp4Track& t = reader.tracks()[stream];
    for (const ProbePacket& p : packets) {
      if (p.stream != int(stream) || !t.delivers()) continue;
      shift = std::max(shift, -msOf(p.dts, t.timescale));
      break;
    }
  }
  return shift;
}

struct ClipRow {
  const char* name;
  const char* ffmpegArgs;
  bool avc;
};

class Mp4ClipTest : public ::testing::TestWithParam<ClipRow> {};

// Every sample of every delivering track, in ffprobe's packet order per
// stream: position, size, decode time and composition offset in ms, key
// frames; configuration samples first and one end of sequence per AVC track.
TEST_P(Mp4ClipTest, SamplesMatchFfprobePackets) {
  const ClipRow& row = GetParam();
  VideoFixtures fx;
  const std::string file = std::string("clip.") + (std::strstr(row.ffmpegArgs, "f4v") ? "f4v" : "mp4");
  ASSERT_TRUE(fx.run(std::string("ffmpeg -loglevel error -f lavfi -i testsrc=size=40x30:rate=10 -f lavfi -i "
                                 "sine=f=440:sample_rate=8000 -t 1.2 -pix_fmt yuv420p ") +
                     row.ffmpegArgs + " -y " + fx.path(file)));
  const std::vector<ProbePacket> packets = probePackets(fx, file);
  ASSERT_FALSE(packets.empty());

  FileByteSource source(fx.path(file));
  Mp4Reader reader;
  int64_t fileSize = int64_t(fx.read(file).size());
  Walk w = walk(reader, source, fileSize);
  ASSERT_TRUE(w.parsed) << reader.error();
  EXPECT_FALSE(reader.failed()) << reader.error();
  ASSERT_EQ(reader.tracks().size(), 2u);
  EXPECT_EQ(reader.avcPresent(), row.avc);

  // Records of each track in order; the decode times across tracks never go back.
  std::map<int, std::vector<Mp4SampleRecord>> media;
  int configs = 0, ends = 0;
  double lastSeconds = -1;
  for (const Mp4SampleRecord& r : w.records) {
    if (r.kind == Mp4SampleKind::kAvcConfig || r.kind == Mp4SampleKind::kAacConfig) {
      configs++;
      EXPECT_TRUE(media[r.track].empty()) << "configuration after samples";
      continue;
    }
    if (r.kind == Mp4SampleKind::kAvcEndOfSequence) {
      ends++;
      continue;
    }
    EXPECT_GE(r.decodeTime / 1000.0 + 1e-3, lastSeconds);
    lastSeconds = r.decodeTime / 1000.0;
    media[r.track].push_back(r);
  }
  EXPECT_EQ(configs, row.avc ? 2 : 1);
  EXPECT_EQ(ends, row.avc ? 1 : 0);

  const int64_t shift = startShift(packets, reader);
  for (int stream = 0; stream < 2; stream++) {
    const Mp4Track& t = reader.tracks()[size_t(stream)];
    std::vector<ProbePacket> expected;
    for (const ProbePacket& p : packets)
      if (p.stream == stream) expected.push_back(p);
    if (!t.delivers()) {
      // MPEG-4 part 2 video is no format of a stream message.
      EXPECT_FALSE(row.avc);
      EXPECT_TRUE(media[stream].empty());
      continue;
    }
    const std::vector<Mp4SampleRecord>& got = media[stream];
    ASSERT_EQ(got.size(), expected.size()) << "stream " << stream;
    for (size_t i = 0; i < got.size(); i++) {
      const ProbePacket& p = expected[i];
      SCOPED_TRACE("stream " + std::to_string(stream) + " packet " + std::to_string(i));
      EXPECT_EQ(got[i].offset, p.pos);
      EXPECT_EQ(got[i].size, p.size);
      const int64_t decode = msOf(p.dts, t.timescale) + shift;
      EXPECT_EQ(got[i].decodeTime, decode);
      EXPECT_EQ(got[i].compositionOffset, msOf(p.pts, t.timescale) + shift - decode);
      if (t.isVideo) {
        EXPECT_EQ(got[i].sync != 0, p.key);
      }
      EXPECT_EQ(got[i].kind, t.isVideo ? Mp4SampleKind::kAvc : Mp4SampleKind::kAac);
    }
  }

  // Messages as the stream reader builds them from the file's bytes.
  const std::vector<uint8_t> bytes = fx.read(file);

  // Arriving in pieces: until the movie box is all there the parse waits
  // (with the end open or known), and fails once the known end falls short of it.
  const int64_t moovEnd = [&] {
    const uint8_t* at = bytes.data() + reader.moviePosition() - 8;
    return reader.moviePosition() - 8 + int64_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]);
  }();
  for (int64_t have : {int64_t(100), moovEnd - 1, moovEnd}) {
    MemoryByteSource partial;
    ASSERT_TRUE(partial.open());
    ASSERT_TRUE(partial.write(bytes.data(), uint32_t(have)));
    for (int64_t limit : {int64_t(-1), int64_t(bytes.size()), have}) {
      Mp4Reader r;
      const int32_t result = r.parse(&partial, nullptr, limit, -1);
      SCOPED_TRACE(std::to_string(have) + " of " + std::to_string(bytes.size()) + ", limit " + std::to_string(limit));
      if (have >= moovEnd) {
        EXPECT_EQ(result, 1) << r.error();
      } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(r.failed(), limit == have) << r.error();
      }
    }
  }
  for (const Mp4SampleRecord& r : w.records) {
    ASSERT_LE(r.offset + r.size, int64_t(bytes.size()));
    std::unique_ptr<RtmpMessage> m = reader.messageFor(r, bytes.data() + r.offset, size_t(r.size), false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->timestamp(), uint32_t(r.decodeTime));
    if (r.kind == Mp4SampleKind::kAvcConfig) {
      EXPECT_TRUE(m->isAvcSequenceHeader());
    }
    if (r.kind == Mp4SampleKind::kAvcEndOfSequence) {
      EXPECT_TRUE(m->isAvcEndOfSequence());
    }
    if (r.kind == Mp4SampleKind::kAacConfig) {
      EXPECT_TRUE(m->isAacSequenceHeader());
    }
    if (r.kind == Mp4SampleKind::kAvc) {
      EXPECT_EQ(m->isKeyframe(), r.sync == 1);
      EXPECT_EQ(m->compositionTimeOffset(), r.compositionOffset);
    }
    if (r.kind == Mp4SampleKind::kAac) {
      EXPECT_EQ(m->dataSize(), uint32_t(r.size) + 2);
    }
  }

  // onMetaData against ffprobe's streams.
  AmfLines meta = readAmf(reader.buildMetaData(false));
  ASSERT_TRUE(meta.ok);
  EXPECT_EQ(meta.handler, "onMetaData");
  const std::map<std::string, std::string> audio = probeStream(fx, file, 1);
  EXPECT_EQ(str(meta, "audiocodecid"), audio.at("codec_tag_string"));
  EXPECT_EQ(num(meta, "audiosamplerate"), std::stod(audio.at("sample_rate")));
  EXPECT_EQ(num(meta, "audiochannels"), std::stod(audio.at("channels")));
  EXPECT_EQ(num(meta, "aacaot"), audio.at("profile") == "LC" ? 2 : -1);
  // A track's length is its media header's, which ffprobe reports when it
  // leaves the edit list aside.
  double longest = 0;
  for (int s = 0; s < 2; s++) {
    const std::map<std::string, std::string> st = probeStream(fx, file, s, "-ignore_editlist 1 ");
    const std::string& tb = st.at("time_base");
    const double scale = std::stod(tb.substr(tb.find('/') + 1));
    EXPECT_EQ(num(meta, "trackinfo." + std::to_string(s) + ".timescale"), scale);
    EXPECT_EQ(num(meta, "trackinfo." + std::to_string(s) + ".length"), std::stod(st.at("duration_ts")));
    EXPECT_EQ(str(meta, "trackinfo." + std::to_string(s) + ".sampledescription.0.sampletype"),
              st.at("codec_tag_string"));
    if (s == 1 || row.avc) longest = std::max(longest, std::stod(st.at("duration_ts")) / scale);
  }
  // The writer's name, an item of the movie's metadata list.
  const std::string format = fx.output("ffprobe -v error -show_entries format_tags=encoder -of csv=p=0 " +
                                       fx.path(file));
  EXPECT_EQ(str(meta, "tags.\xC2\xA9too"), splitLines(format).at(0));
  // Titles, track numbers and languages, where the row sets them.
  if (std::strstr(row.ffmpegArgs, "title=")) {
    const std::vector<std::string> tags = splitLines(fx.output(
        "ffprobe -v error -show_entries format_tags=title,track -of default=nw=1 " + fx.path(file)));
    std::map<std::string, std::string> byName;
    for (const std::string& l : tags) byName[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    EXPECT_EQ(str(meta, "tags.\xC2\xA9nam"), byName["TAG:title"]);
    EXPECT_EQ(std::to_string(int(num(meta, "tags.trkn.0"))) + "/" + std::to_string(int(num(meta, "tags.trkn.1"))),
              byName["TAG:track"]);
  }
  for (int s = 0; s < 2; s++) {
    const std::map<std::string, std::string> st = probeStream(fx, file, s);
    const auto language = st.find("TAG:language");
    if (language != st.end() && language->second != "und") {
      EXPECT_EQ(str(meta, "trackinfo." + std::to_string(s) + ".language"), language->second);
    }
  }
  EXPECT_DOUBLE_EQ(num(meta, "duration"), longest);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + reader.moviePosition() - 4), 4), "moov");
  if (row.avc) {
    const std::map<std::string, std::string> video = probeStream(fx, file, 0);
    EXPECT_EQ(num(meta, "width"), std::stod(video.at("width")));
    EXPECT_EQ(num(meta, "height"), std::stod(video.at("height")));
    EXPECT_EQ(str(meta, "videocodecid"), video.at("codec_tag_string"));
    EXPECT_EQ(num(meta, "avcprofile"), video.at("profile") == "High" ? 100 : -1);
    EXPECT_EQ(num(meta, "avclevel"), std::stod(video.at("level")));
    const std::string& rate = video.at("r_frame_rate");
    EXPECT_DOUBLE_EQ(num(meta, "videoframerate"),
                     std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1)));
    // Seek points: ffprobe's key frames, their time and position.
    std::vector<ProbePacket> keys;
    for (const ProbePacket& p : packets)
      if (p.stream == 0 && p.key) keys.push_back(p);
    ASSERT_EQ(num(meta, "seekpoints.length"), double(keys.size()));
    for (size_t i = 0; i < keys.size(); i++) {
      const std::string at = "seekpoints." + std::to_string(i);
      EXPECT_DOUBLE_EQ(num(meta, at + ".time"), (msOf(keys[i].dts, reader.tracks()[0].timescale) + shift) / 1000.0);
      EXPECT_EQ(num(meta, at + ".offset"), double(keys[i].pos));
    }
    const std::vector<std::string> order = {"duration", "moovposition", "width", "height", "videocodecid",
                                            "audiocodecid", "avcprofile", "avclevel", "aacaot", "videoframerate",
                                            "seekpoints", "audiosamplerate", "audiochannels", "tags", "trackinfo"};
    EXPECT_EQ(meta.order, order);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, Mp4ClipTest,
    ::testing::Values(ClipRow{"AvcAacMovieLast", "-c:v libx264 -bf 2 -g 5 -c:a aac -f mp4", true},
                      ClipRow{"AvcAacFastStart",
                              "-c:v libx264 -bf 2 -g 5 -c:a aac -movflags faststart -metadata title=Counting "
                              "-metadata track=3/9 -metadata:s:a:0 language=fra -f mp4",
                              true},
                      ClipRow{"NoBFrames", "-c:v libx264 -bf 0 -g 5 -c:a aac -f mp4", true},
                      ClipRow{"F4v", "-c:v libx264 -g 4 -c:a aac -f f4v", true},
                      ClipRow{"Mpeg4Part2", "-c:v mpeg4 -g 3 -c:a aac -f mp4", false}),
    [](const ::testing::TestParamInfo<ClipRow>& i) { return std::string(i.param.name); });

struct EditRow {
  const char* name;
  /// ffmpeg's arguments after the inputs; `cut` copies the file again from 0.35 s on.
  const char* ffmpegArgs;
  bool cut;
  /// The copy keeps the file's start (ffmpeg moves a copy's first time to
  /// 0 otherwise, where the reader keeps the delay the edit lists give).
  bool keepStart = false;
};

class Mp4EditListTest : public ::testing::TestWithParam<EditRow> {};

// Files whose edit lists move their tracks (the encoder's B-frame delay, the
// AAC encoder's priming, an empty edit that delays the sound, a copy cut in
// the middle of a group of pictures) give the messages ffmpeg writes when it
// copies the same packets into an FLV: every audio and video message with
// its time and bytes.
TEST_P(Mp4EditListTest, MessagesMatchFfmpegsFlvCopy) {
  const EditRow& row = GetParam();
  VideoFixtures fx;
  ASSERT_TRUE(fx.run(std::string("ffmpeg -loglevel error -f lavfi -i testsrc=size=40x30:rate=10 ") + row.ffmpegArgs +
                     " -y " + fx.path("a.mp4")));
  std::string file = "a.mp4";
  if (row.cut) {
    ASSERT_TRUE(fx.run("ffmpeg -loglevel error -ss 0.35 -i " + fx.path("a.mp4") + " -c copy -y " + fx.path("b.mp4")));
    file = "b.mp4";
  }
  ASSERT_NE(fx.read(file).size(), 0u);
  // The file has an edit list that moves a track.
  const std::string unedited = fx.output("ffprobe -v error -ignore_editlist 1 -show_entries packet=dts -of csv=p=0 " +
                                         fx.path(file));
  const std::string edited = fx.output("ffprobe -v error -show_entries packet=dts -of csv=p=0 " + fx.path(file));
  ASSERT_NE(unedited, edited);
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error " + std::string(row.keepStart ? "-copyts " : "") + "-i " + fx.path(file) +
                     " -c copy -y " + fx.path("c.flv")));
  const std::vector<StreamMessage> mp4 = mp4Messages(fx.path(file));
  const std::vector<StreamMessage> flv = flvMessages(fx.read("c.flv"));
  // Each stream in order (the two interleave their messages of nearly the
  // same time each its own way). The FLV's writer puts the configurations at
  // 0 and its end of sequence at the last picture; the reader puts them at
  // the track's start and where the track ends.
  for (const uint8_t type : {uint8_t(8), uint8_t(9)}) {
    std::vector<const StreamMessage*> got, want;
    for (const StreamMessage& m : mp4)
      if (m.type == type) got.push_back(&m);
    for (const StreamMessage& m : flv)
      if (m.type == type) want.push_back(&m);
    ASSERT_EQ(got.size(), want.size()) << "type " << int(type);
    for (size_t i = 0; i < got.size(); i++) {
      SCOPED_TRACE("type " + std::to_string(type) + " message " + std::to_string(i));
      EXPECT_EQ(got[i]->payload, want[i]->payload);
      const std::vector<uint8_t>& p = got[i]->payload;
      if (p.size() >= 2 && (p[1] == 0 || (type == 9 && p[1] == 2))) continue;
      EXPECT_EQ(got[i]->time, want[i]->time);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mp4EditListTest,
    ::testing::Values(
        EditRow{"BFrameDelay", "-f lavfi -i sine=f=440:sample_rate=8000 -t 1.2 -pix_fmt yuv420p -c:v libx264 -bf 2 "
                               "-g 5 -c:a aac -f mp4", false},
        EditRow{"AacPriming", "-f lavfi -i sine=f=440:sample_rate=44100 -t 1.2 -pix_fmt yuv420p -c:v libx264 -bf 0 "
                              "-g 5 -c:a aac -f mp4", false},
        EditRow{"DelayedSound", "-itsoffset 0.3 -f lavfi -i sine=f=440:sample_rate=8000 -t 1.5 -pix_fmt yuv420p "
                                "-c:v libx264 -bf 0 -g 5 -c:a aac -shortest -f mp4", false},
        EditRow{"OutputTsOffset", "-f lavfi -i sine=f=440:sample_rate=8000 -t 1.2 -pix_fmt yuv420p -c:v libx264 "
                                  "-bf 0 -g 5 -c:a aac -output_ts_offset 0.5 -f mp4", false, true},
        EditRow{"CopyCut", "-f lavfi -i sine=f=440:sample_rate=8000 -t 2 -pix_fmt yuv420p -c:v libx264 -bf 2 -g 10 "
                           "-c:a aac -f mp4", true}),
    [](const ::testing::TestParamInfo<EditRow>& i) { return std::string(i.param.name); });

// Timed text from a subtitle file: each cue's sample becomes an onTextData
// whose text and bold run agree with what ffmpeg reads back out of the file.
TEST(Mp4ReaderTest, TimedTextMatchesFfmpegsSubtitles) {
  VideoFixtures fx;
  const std::string srt = "1\n00:00:00,200 --> 00:00:00,600\nTwo <b>plus</b> two\n\n"
                          "2\n00:00:00,700 --> 00:00:01,000\nis four\n\n";
  fx.write("in.srt", std::vector<uint8_t>(srt.begin(), srt.end()));
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i sine=f=440:sample_rate=8000 -i " + fx.path("in.srt") +
                     " -t 1.2 -c:a aac -c:s mov_text -y " + fx.path("t.mp4")));
  // ffmpeg's own reading of the text track, back as subtitle text.
  const std::vector<std::string> back = splitLines(fx.output("ffmpeg -loglevel error -i " + fx.path("t.mp4") +
                                                             " -map 0:s -f srt -"));
  std::vector<std::pair<std::string, int64_t>> cues;  // text with tags, start ms
  for (size_t i = 0; i + 2 < back.size(); i++) {
    const std::string& l = back[i];
    if (l.size() > 16 && l.find(" --> ") != std::string::npos) {
      const int64_t ms = std::stoll(l.substr(0, 2)) * 3600000 + std::stoll(l.substr(3, 2)) * 60000 +
                         std::stoll(l.substr(6, 2)) * 1000 + std::stoll(l.substr(9, 3));
      cues.emplace_back(back[i + 1], ms);
    }
  }
  ASSERT_EQ(cues.size(), 2u);

  FileByteSource source(fx.path("t.mp4"));
  Mp4Reader reader;
  Walk w = walk(reader, source, int64_t(fx.read("t.mp4").size()));
  ASSERT_TRUE(w.parsed) << reader.error();
  EXPECT_TRUE(reader.textTrackPresent());
  const std::vector<uint8_t> bytes = fx.read("t.mp4");
  std::vector<AmfLines> texts;
  std::vector<int32_t> times;
  for (const Mp4SampleRecord& r : w.records) {
    if (r.kind != Mp4SampleKind::kText) continue;
    std::unique_ptr<RtmpMessage> m = reader.messageFor(r, bytes.data() + r.offset, size_t(r.size), false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), 18);
    AmfLines a = readAmf(std::vector<uint8_t>(m->payload(), m->payload() + m->dataSize()));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.handler, "onTextData");
    if (str(a, "text").empty()) continue;  // the gaps between cues are empty samples
    texts.push_back(a);
    times.push_back(r.decodeTime);
  }
  ASSERT_EQ(texts.size(), cues.size());
  for (size_t i = 0; i < cues.size(); i++) {
    std::string plain, tagged = cues[i].first;
    int boldStart = -1, boldEnd = -1;
    for (size_t k = 0; k < tagged.size();) {
      if (tagged.compare(k, 3, "<b>") == 0) boldStart = int(plain.size()), k += 3;
      else if (tagged.compare(k, 4, "</b>") == 0) boldEnd = int(plain.size()), k += 4;
      else plain += tagged[k++];
    }
    EXPECT_EQ(str(texts[i], "text"), plain);
    // The cue keeps its place against the sound, whose priming the edit list skips.
    EXPECT_EQ(times[i], cues[i].second + startShift(probePackets(fx, "t.mp4"), reader));
    EXPECT_TRUE(reader.tracks().at(size_t(num(texts[i], "trackid"))).timedText);
    if (boldStart >= 0) {
      ASSERT_EQ(num(texts[i], "style.length"), 1.0);
      EXPECT_EQ(num(texts[i], "style.0.startchar"), boldStart);
      EXPECT_EQ(num(texts[i], "style.0.endchar"), boldEnd);
      EXPECT_EQ(int(num(texts[i], "style.0.facestyleflags")) & 1, 1);
    } else {
      EXPECT_EQ(texts[i].values.count("style.length"), 0u);
    }
  }
  // The text track's description in the metadata.
  AmfLines meta = readAmf(reader.buildMetaData(false));
  ASSERT_TRUE(meta.ok);
  bool sawText = false;
  for (size_t t = 0; t < reader.tracks().size(); t++) {
    const std::string at = "trackinfo." + std::to_string(t) + ".sampledescription.0.";
    if (str(meta, at + "sampletype") != "tx3g") continue;
    sawText = true;
    EXPECT_EQ(meta.values.count(at + "defaultstyle.fontsize"), 1u);
    EXPECT_EQ(meta.values.count(at + "defaulttextbox.right"), 1u);
  }
  EXPECT_TRUE(sawText);
}

// XMP that exiftool writes into a file is found and handed on as it stands.
TEST(Mp4ReaderTest, XmpBoxMatchesExiftool) {
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i sine=f=440:sample_rate=8000 -t 0.3 -c:a aac -y " +
                     fx.path("x.mp4")));
  ASSERT_TRUE(fx.run("exiftool -q -overwrite_original '-XMP-dc:Title=Sums for the week' " + fx.path("x.mp4")));
  const std::string expected = fx.output("exiftool -b -XMP " + fx.path("x.mp4"));
  ASSERT_NE(expected.find("Sums for the week"), std::string::npos);

  FileByteSource source(fx.path("x.mp4"));
  ASSERT_TRUE(source.open());
  int64_t size = 0;
  ASSERT_TRUE(source.size(&size));
  XmpBoxScanner scanner;
  ASSERT_EQ(scanner.scan(&source, nullptr, size, size), XmpBoxScanner::Result::kFound);
  EXPECT_EQ(scanner.text(), expected);
  EXPECT_EQ(scanner.scan(&source, nullptr, size, size), XmpBoxScanner::Result::kFound);
  AmfLines a = readAmf(Mp4Reader::buildXmpData(true, scanner.text()), true);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.handler, "onXMPData");
  EXPECT_EQ(str(a, "data"), expected);
  // The movie itself still reads.
  Mp4Reader reader;
  Walk w = walk(reader, source, size);
  EXPECT_TRUE(w.parsed) << reader.error();
}

// Cover art that ffmpeg writes into the metadata list: the picture's bytes
// in AMF3, a 0 in AMF0.
TEST(Mp4ReaderTest, CoverArtTagCarriesThePicture) {
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i color=red:size=8x8 -frames:v 1 -y " + fx.path("c.png")));
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i sine=f=440:sample_rate=8000 -i " + fx.path("c.png") +
                     " -t 0.3 -map 0 -map 1 -c:a aac -c:v copy -disposition:v:0 attached_pic -y " + fx.path("c.mp4")));
  const std::string disposition =
      fx.output("ffprobe -v error -select_streams 1 -show_entries stream=codec_name:stream_disposition=attached_pic "
                "-of default=nw=1 " + fx.path("c.mp4"));
  ASSERT_NE(disposition.find("attached_pic=1"), std::string::npos) << disposition;
  FileByteSource source(fx.path("c.mp4"));
  Mp4Reader reader;
  Walk w = walk(reader, source, int64_t(fx.read("c.mp4").size()));
  ASSERT_TRUE(w.parsed) << reader.error();
  AmfLines amf3 = readAmf(reader.buildMetaData(true), true);
  ASSERT_TRUE(amf3.ok);
  EXPECT_EQ(num(amf3, "tags.covr.length"), 1);
  EXPECT_EQ(str(amf3, "tags.covr.0"), fx.text("c.png"));
  AmfLines amf0 = readAmf(reader.buildMetaData(false));
  ASSERT_TRUE(amf0.ok);
  EXPECT_EQ(num(amf0, "tags.covr"), 0);
}

// ---------------------------------------------------------------------------
// Hand-made movies.

std::vector<uint8_t> be(uint64_t v, int bytes) {
  std::vector<uint8_t> b;
  for (int i = bytes - 1; i >= 0; i--) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

std::vector<uint8_t> box(const char* type, const std::vector<uint8_t>& payload) {
  return cat({be(payload.size() + 8, 4), std::vector<uint8_t>(type, type + 4), payload});
}

std::vector<uint8_t> fullBox(const char* type, const std::vector<uint8_t>& payload) {
  return box(type, cat({be(0, 4), payload}));
}

/// A 3GPP text sample description.
std::vector<uint8_t> tx3gEntry() {
  std::vector<uint8_t> e = cat({be(0, 6), be(1, 2), be(0, 4), be(0, 1), be(0xFF, 1), be(0x000000FF, 4),
                                be(0, 2), be(0, 2), be(60, 2), be(400, 2), be(0, 2), be(0, 2), be(1, 2), be(0, 1),
                                be(18, 1), be(0xFFFFFFFF, 4),
                                box("ftab", cat({be(1, 2), be(1, 2), be(4, 1), {'S', 'a', 'n', 's'}}))});
  return box("tx3g", e);
}

struct Movie {
  uint32_t timescale = 1000;
  std::vector<uint8_t> stsd = fullBox("stsd", cat({be(1, 4), tx3gEntry()}));
  std::vector<uint8_t> stts = fullBox("stts", cat({be(1, 4), be(3, 4), be(100, 4)}));
  std::vector<uint8_t> stsc = fullBox("stsc", cat({be(1, 4), be(1, 4), be(3, 4), be(1, 4)}));
  std::vector<uint8_t> stsz = fullBox("stsz", cat({be(0, 4), be(3, 4), be(4, 4), be(4, 4), be(4, 4)}));
  std::vector<uint8_t> stco;  ///< Filled by bytes() unless set.
  std::vector<uint8_t> extraStbl;
  std::vector<uint8_t> extraTrak;
  std::vector<uint8_t> extraMoov;
  int tracks = 1;

  std::vector<uint8_t> bytes() const {
    const std::vector<uint8_t> ftyp = box("ftyp", cat({{'i', 's', 'o', 'm'}, be(0, 4)}));
    const std::vector<uint8_t> mdat = box("mdat", cat({be(2, 2), {'h', 'i'}, be(2, 2), {'y', 'o'}, be(0, 4)}));
    const auto moovWith = [&](const std::vector<uint8_t>& co) {
      const std::vector<uint8_t> stbl = box("stbl", cat({stsd, stts, stsc, stsz, co, extraStbl}));
      const std::vector<uint8_t> mdhd = fullBox("mdhd", cat({be(0, 8), be(timescale, 4), be(300, 4), be(0x15C7, 2),
                                                              be(0, 2)}));
      const std::vector<uint8_t> trak =
          box("trak", cat({fullBox("tkhd", std::vector<uint8_t>(80, 0)),
                           box("mdia", cat({mdhd, box("minf", stbl)})), extraTrak}));
      std::vector<uint8_t> traks;
      for (int i = 0; i < tracks; i++) traks = cat({traks, trak});
      return box("moov", cat({fullBox("mvhd", cat({be(0, 8), be(1000, 4), be(300, 4), std::vector<uint8_t>(80, 0)})),
                              traks, extraMoov}));
    };
    const size_t moovSize = moovWith(stco.empty() ? fullBox("stco", cat({be(1, 4), be(0, 4)})) : stco).size();
    const std::vector<uint8_t> co =
        stco.empty() ? fullBox("stco", cat({be(1, 4), be(ftyp.size() + moovSize + 8, 4)})) : stco;
    return cat({ftyp, moovWith(co), mdat});
  }
};

struct Parsed {
  Mp4Reader reader;
  int32_t result = 0;
  std::vector<Mp4SampleRecord> records;
};

void parseBytes(const std::vector<uint8_t>& bytes, Parsed& p, int64_t limit = 0) {
  MemoryByteSource m;
  ASSERT_TRUE(m.open());
  ASSERT_TRUE(m.write(bytes.data(), uint32_t(bytes.size())));
  p.result = p.reader.parse(&m, nullptr, limit ? limit : int64_t(bytes.size()), -1);
  Mp4SampleRecord r;
  while (p.result && p.reader.nextSample(r) && p.records.size() < 1000) p.records.push_back(r);
}

// Hand-made edit lists on the three samples at 0, 100 and 200 ms: a first
// empty edit delays the track, an edit's media start moves it back to the
// first sample it shows (samples before it are not shown), 64-bit entries
// read as 32-bit ones, and a start no message time can carry, or a list
// without an edit that plays, is left aside. Several edits play one after
// the other, each from its own media start (going back too) for its
// duration, empty ones between them as pauses; a rate of 0 holds the one
// picture at its start for the edit's duration, other rates play as 1.
TEST(Mp4ReaderTest, HandMadeEditListsMoveTheTrack) {
  const auto entry = [](int version, int64_t duration, int64_t mediaTime, int32_t rate = 0x10000) {
    const int n = version ? 8 : 4;
    return cat({be(uint64_t(duration), n), be(uint64_t(mediaTime), n), be(uint32_t(rate), 4)});
  };
  const auto elst = [](int version, std::initializer_list<std::vector<uint8_t>> entries) {
    std::vector<uint8_t> body = cat({{uint8_t(version), 0, 0, 0}, be(uint32_t(entries.size()), 4)});
    for (const std::vector<uint8_t>& e : entries) body = cat({body, e});
    return box("edts", box("elst", body));
  };
  std::vector<uint8_t> repeated = cat({{0, 0, 0, 0}, be(100, 4)});
  std::vector<int32_t> repeatedTimes;
  for (int i = 0; i < 100; i++) repeated = cat({repeated, entry(0, 100, 0)});
  for (int i = 0; i < 64; i++) repeatedTimes.push_back(100 * i);
  struct Row {
    const char* what;
    std::vector<uint8_t> edts;
    std::vector<int32_t> times;
  };
  const std::vector<Row> rows = {
      {"none", {}, {0, 100, 200}},
      {"empty edit", elst(0, {entry(0, 250, -1), entry(0, 300, 0)}), {250, 350, 450}},
      {"64-bit empty edit", elst(1, {entry(1, 500, -1), entry(1, 300, 0)}), {500, 600, 700}},
      {"media start", elst(0, {entry(0, 200, 100)}), {0, 100}},
      {"empty edit and a start between samples", elst(0, {entry(0, 250, -1), entry(0, 300, 50)}), {250, 350}},
      {"start past any message time", elst(1, {entry(1, 300, int64_t(1) << 40)}), {0, 100, 200}},
      {"only empty edits", elst(0, {entry(0, 250, -1), entry(0, 250, -1)}), {0, 100, 200}},
      {"count past its box", cat({box("edts", cat({fullBox("elst", be(1000, 4))}))}), {0, 100, 200}},
      {"a cut inside", elst(0, {entry(0, 100, 0), entry(0, 100, 200)}), {0, 100}},
      {"going back", elst(0, {entry(0, 100, 200), entry(0, 300, 0)}), {0, 100, 200, 300}},
      {"an empty edit between", elst(0, {entry(0, 100, 200), entry(0, 150, -1), entry(0, 100, 100)}), {0, 250}},
      {"a held picture", elst(0, {entry(0, 300, 100, 0), entry(0, 100, 0)}), {0, 300}},
      {"a rate of 2 plays as 1", elst(0, {entry(0, 200, 0, 0x20000)}), {0, 100}},
      {"an edit of no duration plays the rest", elst(0, {entry(0, 0, 100)}), {0, 100}},
      {"a later edit past any message time", elst(1, {entry(1, 100, 0), entry(1, int64_t(1) << 42, -1),
                                                        entry(1, 100, 0)}), {0}},
      {"edits past the 64th left out", box("edts", box("elst", repeated)), repeatedTimes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Movie m;
    m.extraTrak = row.edts;
    Parsed p;
    parseBytes(m.bytes(), p);
    ASSERT_EQ(p.result, 1) << p.reader.error();
    std::vector<int32_t> times;
    for (const Mp4SampleRecord& r : p.records) times.push_back(r.decodeTime);
    EXPECT_EQ(times, row.times);
  }
}

/// The first track's edit list replaced by `elst` (a whole "edts" box, or
/// none when empty) in a file whose movie box comes last, so that no sample
/// moves.
std::vector<uint8_t> withEdits(const std::vector<uint8_t>& file, const std::vector<uint8_t>& edts) {
  const auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
    return size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
  };
  const auto find = [&](const std::vector<uint8_t>& b, size_t from, size_t end, const char* type) -> size_t {
    for (size_t at = from; at + 8 <= end && u32(b, at) >= 8; at += u32(b, at))
      if (std::memcmp(&b[at + 4], type, 4) == 0) return at;
    return SIZE_MAX;
  };
  const size_t moov = find(file, 0, file.size(), "moov");
  if (moov == SIZE_MAX || moov + u32(file, moov) != file.size()) return {};
  const size_t trak = find(file, moov + 8, file.size(), "trak");
  if (trak == SIZE_MAX) return {};
  const size_t trakEnd = trak + u32(file, trak);
  std::vector<uint8_t> children;
  for (size_t at = trak + 8; at < trakEnd; at += u32(file, at)) {
    if (std::memcmp(&file[at + 4], "edts", 4) == 0) continue;
    children.insert(children.end(), file.begin() + long(at), file.begin() + long(at + u32(file, at)));
    if (std::memcmp(&file[at + 4], "tkhd", 4) == 0) children.insert(children.end(), edts.begin(), edts.end());
  }
  const std::vector<uint8_t> before(file.begin() + long(moov + 8), file.begin() + long(trak));
  const std::vector<uint8_t> after(file.begin() + long(trakEnd), file.end());
  return cat({std::vector<uint8_t>(file.begin(), file.begin() + long(moov)),
              box("moov", cat({before, box("trak", children), after}))});
}

struct MultiEditRow {
  const char* name;
  /// {duration (ms), media time (1/10240 s, -1 empty), rate (16.16)}.
  std::vector<std::array<int64_t, 3>> edits;
  /// {sample, ms} of every picture shown, in order.
  std::vector<std::pair<int, int>> shown;
  /// Whether ffmpeg's own reading shows the same; where it does not, the
  /// file's edit list means what `shown` says and ffmpeg's differs.
  bool ffmpegAgrees;
};

class Mp4MultiEditTest : public ::testing::TestWithParam<MultiEditRow> {};

// A file ffmpeg wrote (ten pictures a second, each a key frame) given edit
// lists of several edits: the pictures each edit shows, at the times the
// edits before it add up to, are the packets ffprobe reads from the same
// file (its position, size and time), except where ffmpeg does not follow
// the list: it shows media during an empty edit that comes after another
// edit, and plays a held picture (rate 0) as a rate of 1.
TEST_P(Mp4MultiEditTest, PicturesMatchFfprobe) {
  const MultiEditRow& row = GetParam();
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i testsrc=size=40x30:rate=10 -t 1.2 -pix_fmt yuv420p "
                     "-c:v libx264 -g 1 -bf 0 -video_track_timescale 10240 -f mp4 -y " + fx.path("a.mp4")));
  std::vector<uint8_t> elst = cat({{0, 0, 0, 0}, be(row.edits.size(), 4)});
  for (const auto& [duration, mediaTime, rate] : row.edits)
    elst = cat({elst, be(uint64_t(duration), 4), be(uint64_t(mediaTime), 4), be(uint64_t(rate), 4)});
  const std::vector<uint8_t> edited = withEdits(fx.read("a.mp4"), box("edts", box("elst", elst)));
  ASSERT_FALSE(edited.empty());
  fx.write("b.mp4", edited);
  const std::vector<ProbePacket> samples = [&] {
    std::vector<ProbePacket> all = probePackets(fx, "a.mp4");
    EXPECT_EQ(all.size(), 12u);
    return all;
  }();

  FileByteSource source(fx.path("b.mp4"));
  Mp4Reader reader;
  Walk w = walk(reader, source, int64_t(edited.size()));
  ASSERT_TRUE(w.parsed) << reader.error();
  std::vector<std::array<int64_t, 3>> got, want, ffmpeg;
  for (const Mp4SampleRecord& r : w.records)
    if (r.kind == Mp4SampleKind::kAvc) got.push_back({r.offset, r.size, r.decodeTime});
  for (const auto& [sample, ms] : row.shown)
    want.push_back({samples[size_t(sample)].pos, samples[size_t(sample)].size, ms});
  EXPECT_EQ(got, want);
  for (const ProbePacket& p : probePackets(fx, "b.mp4"))
    if (!p.discard) ffmpeg.push_back({p.pos, p.size, msOf(p.pts, 10240)});
  if (row.ffmpegAgrees) EXPECT_EQ(ffmpeg, want);
  else EXPECT_NE(ffmpeg, want);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mp4MultiEditTest,
    ::testing::Values(
        MultiEditRow{"TwoEdits", {{300, 0, 0x10000}, {300, 7168, 0x10000}},
                     {{0, 0}, {1, 100}, {2, 200}, {7, 300}, {8, 400}, {9, 500}}, true},
        MultiEditRow{"GoingBack", {{300, 5120, 0x10000}, {200, 0, 0x10000}},
                     {{5, 0}, {6, 100}, {7, 200}, {0, 300}, {1, 400}}, true},
        MultiEditRow{"StartsBetweenPictures", {{200, 512, 0x10000}, {200, 9728, 0x10000}},
                     {{1, 0}, {2, 100}, {10, 200}, {11, 300}}, true},
        MultiEditRow{"EmptyEditFirst", {{250, -1, 0x10000}, {200, 2048, 0x10000}}, {{2, 250}, {3, 350}}, true},
        MultiEditRow{"RateOfTwo", {{300, 0, 0x20000}, {200, 7168, 0x10000}},
                     {{0, 0}, {1, 100}, {2, 200}, {7, 300}, {8, 400}}, true},
        MultiEditRow{"EmptyEditBetween", {{300, 0, 0x10000}, {200, -1, 0x10000}, {300, 7168, 0x10000}},
                     {{0, 0}, {1, 100}, {2, 200}, {7, 500}, {8, 600}, {9, 700}}, false},
        MultiEditRow{"HeldPicture", {{300, 2048, 0}, {300, 0, 0x10000}}, {{2, 0}, {0, 300}, {1, 400}, {2, 500}},
                     false}),
    [](const ::testing::TestParamInfo<MultiEditRow>& i) { return std::string(i.param.name); });

// onMetaData's seek points of a file (a key frame every third picture, so
// with a sync table) whose edit list plays two stretches of its pictures:
// each key frame an edit shows, at the time that edit shows it, with its
// position, as ffprobe reads the key packets of the same file; a key frame
// no edit shows is none.
TEST(Mp4ReaderTest, SeekPointsFollowEveryEdit) {
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i testsrc=size=40x30:rate=10 -t 1.2 -pix_fmt yuv420p "
                     "-c:v libx264 -g 3 -keyint_min 3 -sc_threshold 0 -bf 0 -video_track_timescale 10240 -f mp4 -y " +
                     fx.path("a.mp4")));
  std::vector<ProbePacket> samples = probePackets(fx, "a.mp4");
  ASSERT_EQ(samples.size(), 12u);
  for (size_t i = 0; i < samples.size(); i++) ASSERT_EQ(samples[i].key, i % 3 == 0) << i;
  struct Row {
    const char* name;
    std::vector<std::array<int64_t, 2>> edits;  ///< {duration (ms), media time (1/10240 s)}
    std::vector<std::pair<int, int>> keys;       ///< {sample, ms} of each key frame shown
  };
  const Row rows[] = {
      {"a later stretch after the first", {{300, 0}, {300, 6144}}, {{0, 0}, {6, 300}}},
      {"going back", {{300, 6144}, {300, 0}}, {{6, 0}, {0, 300}}},
      {"one stretch played twice", {{600, 3072}, {300, 3072}}, {{3, 0}, {6, 300}, {3, 600}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> elst = cat({{0, 0, 0, 0}, be(row.edits.size(), 4)});
    for (const auto& [duration, mediaTime] : row.edits)
      elst = cat({elst, be(uint64_t(duration), 4), be(uint64_t(mediaTime), 4), be(0x10000, 4)});
    const std::vector<uint8_t> edited = withEdits(fx.read("a.mp4"), box("edts", box("elst", elst)));
    ASSERT_FALSE(edited.empty());
    fx.write("b.mp4", edited);
    FileByteSource source(fx.path("b.mp4"));
    Mp4Reader reader;
    Walk w = walk(reader, source, int64_t(edited.size()));
    ASSERT_TRUE(w.parsed) << reader.error();
    AmfLines meta = readAmf(reader.buildMetaData(false));
    ASSERT_TRUE(meta.ok);
    std::vector<std::array<int64_t, 2>> got, want, messages, ffprobe;
    for (size_t i = 0; i < size_t(num(meta, "seekpoints.length")); i++) {
      const std::string at = "seekpoints." + std::to_string(i);
      got.push_back({std::llround(num(meta, at + ".time") * 1000), int64_t(num(meta, at + ".offset"))});
    }
    for (const auto& [sample, ms] : row.keys) want.push_back({ms, samples[size_t(sample)].pos});
    EXPECT_EQ(got, want);
    // The key frames' own messages carry the same times.
    for (const Mp4SampleRecord& r : w.records)
      if (r.kind == Mp4SampleKind::kAvc && r.sync) messages.push_back({r.decodeTime, r.offset});
    EXPECT_EQ(messages, want);
    for (const ProbePacket& p : probePackets(fx, "b.mp4"))
      if (!p.discard && p.key) ffprobe.push_back({msOf(p.pts, 10240), p.pos});
    EXPECT_EQ(ffprobe, want);
  }
}

TEST(Mp4ReaderTest, HandMadeTextTrackWalksItsSamples) {
  Parsed p;
  parseBytes(Movie{}.bytes(), p);
  ASSERT_EQ(p.result, 1) << p.reader.error();
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_EQ(p.records[2].decodeTime, 200);
  EXPECT_EQ(p.records[1].offset, p.records[0].offset + 4);
  EXPECT_EQ(p.records[0].kind, Mp4SampleKind::kText);
  AmfLines meta = readAmf(p.reader.buildMetaData(false));
  ASSERT_TRUE(meta.ok);
  EXPECT_EQ(str(meta, "trackinfo.0.language"), "eng");
  EXPECT_EQ(str(meta, "trackinfo.0.sampledescription.0.fonttable.0.fontname"), "Sans");
  EXPECT_EQ(num(meta, "trackinfo.0.sampledescription.0.defaulttextbox.right"), 400);
  EXPECT_EQ(num(meta, "trackinfo.0.sampledescription.0.defaultstyle.fontsize"), 18);
  EXPECT_EQ(num(meta, "duration"), 0.3);
}

TEST(Mp4ReaderTest, TimedTextSamples) {
  Parsed p;
  parseBytes(Movie{}.bytes(), p);
  ASSERT_EQ(p.result, 1);
  const std::vector<uint8_t> text = cat({be(3, 2), {'a', 'b', 'c'}});
  // A style box ending exactly at the end of the sample.
  const std::vector<uint8_t> styled =
      cat({text, box("styl", cat({be(1, 2), be(1, 2), be(3, 2), be(1, 2), be(1, 1), be(24, 1), be(0xFF0000FF, 4)})),
           box("hclr", be(0x00FF00FF, 4)), box("drpo", cat({be(0xFFFE, 2), be(3, 2)}))});
  AmfLines a = readAmf(p.reader.buildTextData(false, 0, styled.data(), styled.size()));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(str(a, "text"), "abc");
  EXPECT_EQ(num(a, "style.0.endchar"), 3);
  EXPECT_EQ(num(a, "style.0.fontsize"), 24);
  EXPECT_EQ(num(a, "highlightcolor"), double(0x00FF00FF));
  EXPECT_EQ(num(a, "dropshadowoffsetx"), -2);
  const std::vector<std::string> order = {"trackid", "text", "style", "highlightcolor", "dropshadowoffsetx",
                                          "dropshadowoffsety"};
  EXPECT_EQ(a.order, order);

  struct Row {
    const char* what;
    std::vector<uint8_t> sample;
  } malformed[] = {
      {"box size 5", cat({text, be(5, 4), {'s', 't', 'y', 'l'}})},
      {"box past the sample", cat({text, be(20, 4), {'h', 'c', 'l', 'r'}, be(1, 4)})},
      {"style count past its box", cat({text, box("styl", cat({be(9, 2), std::vector<uint8_t>(12, 0)}))})},
      {"field past its box", cat({text, box("hclr", be(1, 2))})},
      {"no length", {3}},
  };
  for (const Row& row : malformed)
    EXPECT_TRUE(p.reader.buildTextData(false, 0, row.sample.data(), row.sample.size()).empty()) << row.what;
  EXPECT_TRUE(p.reader.buildTextData(false, 1, text.data(), text.size()).empty());
  // A length past the sample is cut to it.
  const std::vector<uint8_t> longer = cat({be(50, 2), {'x', 'y'}});
  EXPECT_EQ(str(readAmf(p.reader.buildTextData(false, 0, longer.data(), longer.size())), "text"), "xy");

  // onImageData: only the track in AMF0, the bytes too in AMF3.
  const uint8_t picture[3] = {1, 2, 3};
  AmfLines image = readAmf(p.reader.buildImageData(false, 0, picture, 3));
  EXPECT_EQ(image.order, std::vector<std::string>{"trackid"});
  const std::vector<uint8_t> amf3 = p.reader.buildImageData(true, 0, picture, 3);
  ASSERT_GE(amf3.size(), 9u);
  EXPECT_EQ(amf3[0], 0);
  const std::vector<uint8_t> tail(amf3.end() - 9, amf3.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x11, 0x0C, 7, 1, 2, 3, 0, 0, 9}));
  // The top-level ECMA array count is 0 though properties follow.
  const std::vector<uint8_t> meta = p.reader.buildMetaData(false);
  EXPECT_EQ(std::vector<uint8_t>(meta.begin() + 13, meta.begin() + 18), (std::vector<uint8_t>{8, 0, 0, 0, 0}));
}

TEST(Mp4ReaderTest, ByteSources) {
  MemoryByteSource m;
  ASSERT_TRUE(m.open());
  // A read across three chunks.
  std::vector<uint8_t> data(MemoryByteSource::kChunkBytes * 2 + 100);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 31 + i / 7);
  ASSERT_TRUE(m.write(data.data(), uint32_t(data.size())));
  int64_t p;
  ASSERT_TRUE(m.seek(50, SeekMode::kSet, &p));
  std::vector<uint8_t> out(MemoryByteSource::kChunkBytes * 2 + 20);
  uint32_t got = 0;
  ASSERT_TRUE(m.read(out.data(), uint32_t(out.size()), &got));
  EXPECT_EQ(got, out.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 50));
  ASSERT_TRUE(m.tell(&p));
  EXPECT_EQ(p, int64_t(50 + out.size()));

  MemoryByteSource small;
  ASSERT_TRUE(small.open());
  ASSERT_TRUE(small.write(data.data(), 100));
  ASSERT_TRUE(small.seek(-10, SeekMode::kEnd, &p));
  EXPECT_EQ(p, 90);
  ASSERT_TRUE(small.seek(500, SeekMode::kSet, &p));
  EXPECT_EQ(p, 100);
  // A window of 8 bytes refuses 9 and moves its source on by 9.
  ASSERT_TRUE(small.seek(10, SeekMode::kSet, &p));
  WindowByteSource w(&small, 8);
  uint8_t nine[9];
  ASSERT_TRUE(w.read(nine, 9, &got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(small.tell(&p));
  EXPECT_EQ(p, 19);
  // A window over a window reads from the innermost source.
  ASSERT_TRUE(small.seek(0, SeekMode::kSet, &p));
  WindowByteSource outer(&small, 50);
  WindowByteSource inner(&outer, 4);
  EXPECT_EQ(inner.source(), &small);
  ASSERT_TRUE(inner.read(nine, 4, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(nine[3], data[3]);
  // acquire and release give each side its own position back.
  small.acquire(true);
  ASSERT_TRUE(small.seek(70, SeekMode::kSet, &p));
  small.release(true);
  ASSERT_TRUE(small.seek(5, SeekMode::kSet, &p));
  small.acquire(true);
  ASSERT_TRUE(small.tell(&p));
  EXPECT_EQ(p, 70);
  small.release(false);
}

// Bad input: each a clear error (failed, with a reason), nothing read from
// outside a box, nothing allocated for a count its box cannot hold.
TEST(Mp4ReaderTest, BadInputFailsClearly) {
  struct Row {
    const char* what;
    Movie movie;
    const char* error;
  };
  std::vector<Row> rows;
  {
    Movie m;
    m.stco = fullBox("stco", cat({be(1000000, 4), be(0, 4)}));
    rows.push_back({"chunk count larger than its box", m, "sample table count larger than its box"});
  }
  {
    Movie m;
    m.stts = fullBox("stts", cat({be(0x7FFFFFFF, 4), be(1, 4), be(1, 4)}));
    rows.push_back({"absurd count", m, "sample table count out of range"});
  }
  {
    Movie m;
    m.stsd = fullBox("stsd", cat({be(100000, 4), tx3gEntry()}));
    rows.push_back({"descriptions larger than their box", m, "more sample descriptions than their box holds"});
  }
  {
    Movie m;
    m.stsd = fullBox("stsd", cat({be(1, 4), be(5000, 4), {'t', 'x', '3', 'g'}, be(0, 8)}));
    rows.push_back({"description larger than its box", m, "sample description larger than its box"});
  }
  {
    Movie m;
    m.extraStbl = cat({be(4000, 4), {'f', 'r', 'e', 'e'}});
    rows.push_back({"child larger than its parent", m, "box larger than its parent"});
  }
  {
    Movie m;
    m.extraStbl = cat({be(4, 4), {'f', 'r', 'e', 'e'}});
    rows.push_back({"box smaller than its header", m, "box smaller than its header"});
  }
  {
    Movie m;
    m.stco = fullBox("stco", cat({be(1, 4), be(0x7FFFFF00, 4)}));
    rows.push_back({"chunk outside the file", m, "sample outside the file"});
  }
  {
    Movie m;
    m.stsz = fullBox("stsz", cat({be(0, 4), be(3, 4), be(4, 4), be(0x00FFFFFF, 4), be(4, 4)}));
    rows.push_back({"sample past the end of the file", m, "sample outside the file"});
  }
  {
    Movie m;
    m.stsc = fullBox("stsc", cat({be(2, 4), be(1, 4), be(0xFFFFF0, 4), be(1, 4), be(2, 4), be(0xFFFFF0, 4),
                                  be(1, 4)}));
    rows.push_back({"samples per chunk too many", m, "too many samples per chunk"});
  }
  {
    // Containers nested far deeper than any file needs.
    Movie m;
    // A hundred thousand levels, each only its 8-byte header: every level
    // once cost a native stack frame, and the run ended in a stack overflow.
    const uint32_t levels = 100000;
    std::vector<uint8_t> nest;
    nest.reserve(levels * 8);
    for (uint32_t i = 0; i < levels; i++) {
      const std::vector<uint8_t> h = cat({be((levels - i) * 8, 4), {'u', 'd', 't', 'a'}});
      nest.insert(nest.end(), h.begin(), h.end());
    }
    m.extraMoov = nest;
    rows.push_back({"nesting depth", m, "boxes nested too deeply"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Parsed p;
    parseBytes(row.movie.bytes(), p);
    EXPECT_TRUE(p.reader.failed());
    EXPECT_EQ(p.reader.error(), row.error);
    EXPECT_LE(p.records.size(), 3u);
    for (const Mp4SampleRecord& r : p.records) EXPECT_LE(r.offset + r.size, int64_t(row.movie.bytes().size()));
  }

  // A movie box past the known end of the file fails; with the end open it waits.
  const std::vector<uint8_t> whole = Movie{}.bytes();
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 100);
  Parsed waits;
  parseBytes(cut, waits, -1);
  EXPECT_EQ(waits.result, 0);
  EXPECT_FALSE(waits.reader.failed());
  Parsed fails;
  parseBytes(cut, fails, 100);
  EXPECT_TRUE(fails.reader.failed());
  EXPECT_EQ(fails.reader.error(), "movie box beyond the end of the file");
  // A 65th track stops the parse without failing.
  Movie many;
  many.tracks = 65;
  Parsed p65;
  parseBytes(many.bytes(), p65);
  EXPECT_EQ(p65.result, 0);
  EXPECT_FALSE(p65.reader.failed());
  // Chunks that claim sixteen million samples each, with a sync table: the
  // sync points' walk ends with the three samples that have sizes (it once
  // walked every claimed sample, for hours).
  Movie claims;
  claims.stsc = fullBox("stsc", cat({be(1, 4), be(1, 4), be(0xFFFFF0, 4), be(1, 4)}));
  std::vector<uint8_t> chunks = be(100000, 4);
  for (int i = 0; i < 100000; i++) chunks.insert(chunks.end(), {0, 0, 0, 40});
  claims.stco = fullBox("stco", chunks);
  claims.extraStbl = fullBox("stss", cat({be(2, 4), be(2, 4), be(0xFFFFFFFF, 4)}));
  Parsed pc;
  parseBytes(claims.bytes(), pc);
  ASSERT_EQ(pc.result, 1) << pc.reader.error();
  EXPECT_EQ(pc.reader.tracks()[0].stss[0].offset, 44);
  EXPECT_EQ(pc.records.size(), 3u);
  // A sample size table whose count passes its box is cut to the box.
  Movie cutSizes;
  cutSizes.stsz = fullBox("stsz", cat({be(0, 4), be(300, 4), be(4, 4), be(4, 4)}));
  Parsed ps;
  parseBytes(cutSizes.bytes(), ps);
  ASSERT_EQ(ps.result, 1) << ps.reader.error();
  EXPECT_EQ(ps.records.size(), 2u);
}

TEST(Mp4ReaderTest, MatrixScalesTheDisplaySize) {
  // An AVC entry with a minimal configuration, under the identity and a half matrix.
  for (int32_t scale : {0x10000, 0x8000}) {
    Movie m;
    const std::vector<uint8_t> avcC = box("avcC", {1, 77, 0, 30, 0xFF, 0xE0, 0});
    const std::vector<uint8_t> entry =
        box("avc1", cat({be(0, 6), be(1, 2), std::vector<uint8_t>(16, 0), be(64, 2), be(48, 2), be(0x00480000, 4),
                         be(0x00480000, 4), be(0, 4), be(1, 2), std::vector<uint8_t>(32, 0), be(24, 2), be(0xFFFF, 2),
                         avcC}));
    m.stsd = fullBox("stsd", cat({be(1, 4), entry}));
    // Spherical-video text on the track.
    m.extraTrak = box("uuid", cat({{0xFF, 0xCC, 0x82, 0x63, 0xF8, 0x55, 0x4A, 0x93, 0x88, 0x14, 0x58, 0x7A, 0x02, 0x52,
                                    0x1F, 0xDD},
                                   {'<', 's', '/', '>', 0}}));
    std::vector<uint8_t> bytes = m.bytes();
    // Patch the matrix of the track header (a and d) in place.
    const uint8_t tkhd[4] = {'t', 'k', 'h', 'd'};
    auto at = std::search(bytes.begin(), bytes.end(), tkhd, tkhd + 4) - bytes.begin();
    const size_t matrix = size_t(at) + 4 + 4 + 20 + 16;
    for (size_t k : {matrix, matrix + 16}) {
      const std::vector<uint8_t> v = be(uint32_t(scale), 4);
      std::copy(v.begin(), v.end(), bytes.begin() + long(k));
    }
    Parsed p;
    parseBytes(bytes, p);
    ASSERT_EQ(p.result, 1) << p.reader.error();
    EXPECT_EQ(p.reader.tracks()[0].displayWidth, scale == 0x10000 ? 64 : 32);
    EXPECT_EQ(p.reader.tracks()[0].displayHeight, scale == 0x10000 ? 48 : 24);
    EXPECT_EQ(p.reader.tracks()[0].avcProfile, 77);
    ASSERT_FALSE(p.records.empty());
    EXPECT_EQ(p.records[0].kind, Mp4SampleKind::kAvcConfig);
    // Without a sync table only the first AVC sample is a key frame.
    ASSERT_EQ(p.records.size(), 5u);
    EXPECT_EQ(p.records[1].sync, 1);
    EXPECT_EQ(p.records[2].sync, 0);
    EXPECT_EQ(p.records[4].kind, Mp4SampleKind::kAvcEndOfSequence);
    // The spherical text only in AMF3, after the track list.
    AmfLines amf3 = readAmf(p.reader.buildMetaData(true), true);
    ASSERT_TRUE(amf3.ok);
    EXPECT_EQ(str(amf3, "sphericalVideoInfo.0"), "<s/>");
    EXPECT_EQ(amf3.order.back(), "sphericalVideoInfo");
    EXPECT_EQ(readAmf(p.reader.buildMetaData(false)).values.count("sphericalVideoInfo.length"), 0u);
  }
}

TEST(Mp4ReaderTest, AbortFlagStopsTheParse) {
  const std::vector<uint8_t> bytes = Movie{}.bytes();
  MemoryByteSource m;
  ASSERT_TRUE(m.open());
  ASSERT_TRUE(m.write(bytes.data(), uint32_t(bytes.size())));
  std::atomic<bool> abort{true};
  Mp4Reader reader;
  EXPECT_EQ(reader.parse(&m, &abort, int64_t(bytes.size()), -1), 0);
  EXPECT_FALSE(reader.complete());
  EXPECT_FALSE(reader.failed());
  abort = false;
  EXPECT_EQ(reader.parse(&m, &abort, int64_t(bytes.size()), -1), 1);
}

// A box outside the movie box that has not all arrived waits for its bytes
// (it once failed the download for good); a size at the top of the 64-bit
// range once wrapped the sums of position and size.
TEST(Mp4ReaderTest, PartialAndHugeTopLevelBoxes) {
  const std::vector<uint8_t> movie = Movie{}.bytes();
  const std::vector<uint8_t> pdin = fullBox("pdin", cat({be(1000, 4), be(2, 4), be(4000, 4), be(1, 4)}));
  std::vector<uint8_t> file = cat({std::vector<uint8_t>(movie.begin(), movie.begin() + 16), pdin,
                                   std::vector<uint8_t>(movie.begin() + 16, movie.end())});
  // Chunk offsets moved by the inserted box.
  Movie shifted;
  shifted.stco = fullBox("stco", cat({be(1, 4), be(movie.size() - 12 + pdin.size(), 4)}));
  const std::vector<uint8_t> moved = shifted.bytes();
  file = cat({std::vector<uint8_t>(moved.begin(), moved.begin() + 16), pdin,
              std::vector<uint8_t>(moved.begin() + 16, moved.end())});
  const std::vector<uint8_t> cut(file.begin(), file.begin() + 16 + 20);
  for (int64_t limit : {int64_t(-1), int64_t(file.size())}) {
    Parsed p;
    parseBytes(cut, p, limit);
    EXPECT_EQ(p.result, 0);
    EXPECT_FALSE(p.reader.failed()) << limit << ": " << p.reader.error();
  }
  Parsed short_;
  parseBytes(cut, short_, int64_t(cut.size()));
  EXPECT_TRUE(short_.reader.failed());
  Parsed whole;
  parseBytes(file, whole);
  ASSERT_EQ(whole.result, 1) << whole.reader.error();
  ASSERT_EQ(whole.reader.progressiveDownload().size(), 2u);
  EXPECT_EQ(whole.reader.progressiveDownload()[1].first, 4000u);
  AmfLines meta = readAmf(whole.reader.buildMetaData(false));
  EXPECT_EQ(num(meta, "progressivedownloadinfo.1.initialdelay"), 1);
  ASSERT_EQ(whole.records.size(), 3u);
  EXPECT_EQ(whole.records[0].size, 4);

  // A box claiming nearly 2^63 bytes after the movie box, then the XMP scan over it.
  const std::vector<uint8_t> huge = cat({movie, be(1, 4), {'f', 'r', 'e', 'e'}, be(0x7FFFFFFFFFFFFFF0ull, 8)});
  Parsed h;
  parseBytes(huge, h, -1);
  EXPECT_EQ(h.result, 1) << h.reader.error();
  MemoryByteSource m;
  ASSERT_TRUE(m.open());
  ASSERT_TRUE(m.write(huge.data(), uint32_t(huge.size())));
  XmpBoxScanner scanner;
  EXPECT_NE(scanner.scan(&m, nullptr, -1, int64_t(huge.size())), XmpBoxScanner::Result::kFound);
}

// A track whose chunks name two AVC descriptions: each switch sends the new
// description's configuration before its first sample.
TEST(Mp4ReaderTest, SecondDescriptionSendsItsConfigurationFirst) {
  const auto avc1 = [](uint8_t profile) {
    return box("avc1", cat({be(0, 6), be(1, 2), std::vector<uint8_t>(16, 0), be(16, 2), be(16, 2), be(0, 8), be(0, 4),
                            be(1, 2), std::vector<uint8_t>(32, 0), be(24, 2), be(0xFFFF, 2),
                            box("avcC", {1, profile, 0, 30, 0xFF, 0xE0, 0})}));
  };
  Movie m;
  m.stsd = fullBox("stsd", cat({be(2, 4), avc1(66), avc1(77)}));
  // Chunk 1 holds two samples of description 1, chunk 2 one of description 2.
  m.stsc = fullBox("stsc", cat({be(2, 4), be(1, 4), be(2, 4), be(1, 4), be(2, 4), be(1, 4), be(2, 4)}));
  m.stts = fullBox("stts", cat({be(1, 4), be(3, 4), be(40, 4)}));
  m.stco = fullBox("stco", cat({be(2, 4), be(1000, 4), be(1008, 4)}));
  Parsed p;
  std::vector<uint8_t> bytes = m.bytes();
  bytes.resize(1100, 0);
  parseBytes(bytes, p);
  ASSERT_EQ(p.result, 1) << p.reader.error();
  std::vector<Mp4SampleKind> kinds;
  for (const Mp4SampleRecord& r : p.records) kinds.push_back(r.kind);
  const std::vector<Mp4SampleKind> expected = {Mp4SampleKind::kAvcConfig, Mp4SampleKind::kAvc, Mp4SampleKind::kAvc,
                                               Mp4SampleKind::kAvcConfig, Mp4SampleKind::kAvc,
                                               Mp4SampleKind::kAvcEndOfSequence};
  ASSERT_EQ(kinds, expected);
  EXPECT_NE(p.records[0].offset, p.records[3].offset);
  EXPECT_EQ(p.records[3].decodeTime, 80);
  EXPECT_EQ(p.records[4].offset, 1008);
  EXPECT_EQ(p.records[5].decodeTime, 120);
}

// The reader takes no movie fragments: a fragmented file, whose movie box
// holds empty tables, is a clear failure rather than a movie of nothing.
TEST(Mp4ReaderTest, FragmentedFileFailsClearly) {
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i testsrc=size=32x24:rate=10 -t 0.5 -pix_fmt yuv420p "
                     "-c:v libx264 -g 2 -movflags frag_keyframe+empty_moov -f mp4 -y " + fx.path("f.mp4")));
  FileByteSource source(fx.path("f.mp4"));
  Mp4Reader reader;
  Walk w = walk(reader, source, int64_t(fx.read("f.mp4").size()));
  EXPECT_FALSE(w.parsed);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.error(), "sample table count out of range");
}

}  // namespace
}  // namespace qz::media
