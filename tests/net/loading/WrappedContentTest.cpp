// The movie made around a whole MP3 file, against MP3 files that lame
// encoded from tones sox synthesised, with the frame counts ffprobe reads;
// and the tag writer's records against the published layouts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "media/codecs/Mp3SoundMovie.h"
#include "net/loader/LoadedImage.h"
#include "net/loading/LoadedMovieStream.h"
#include "net/loading/WrappedContent.h"
#include "display/swf/SwfReader.h"
#include "vm/abc/AotAbcInfo.h"

namespace qz {
namespace {

// The program's own temporary folder: copies run side by side.
const std::string& wrappedFolder() {
  static const std::string folder = [] {
    std::string base = ::testing::TempDir();
    std::string templ = base + (base.empty() || base.back() == '/' ? "" : "/") + "qz-wrapped-XXXXXX";
    std::vector<char> made(templ.begin(), templ.end());
    made.push_back('\0');
    return mkdtemp(made.data()) ? std::string(made.data()) : std::string(QZ_LOADING_OUT);
  }();
  return folder;
}

std::string wrappedOut(const std::string& name) { return wrappedFolder() + "/wrapped_" + name; }

std::string wrappedRun(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

uint32_t wrappedU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An image the older script layer loads: a movie of the governing version
// (below 7 read as 6) without file attributes, of the image's size in
// twips, defining the image, a shape filled with it (clipped; without
// smoothing from version 8 on) and placing the shape at depth 1.
TEST(WrappedContentTest, AnImageOfTheOlderLayerBecomesAShapeFilledWithIt) {
  const std::string ppm = wrappedOut("legacy.ppm"), png = wrappedOut("legacy.png");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n3 2\n255\n";
    for (int i = 0; i < 6; ++i) out << char(200) << char(10) << char(10);
  }
  ASSERT_EQ(std::system(("pnmtopng " + ppm + " > " + png + " 2>/dev/null").c_str()), 0);
  std::ifstream in(png, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(file.size(), 8u);
  for (const auto& [version, written, fill] : {std::tuple{5, 6, 0x41}, std::tuple{7, 7, 0x41}, std::tuple{8, 8, 0x43},
                                               std::tuple{51, 51, 0x43}}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> swf;
    ASSERT_TRUE(loader::wrapLegacyImage(file.data(), file.size(), version, swf));
    ASSERT_GT(swf.size(), 30u);
    EXPECT_EQ(std::string(swf.begin(), swf.begin() + 3), "FWS");
    EXPECT_EQ(swf[3], written);
    EXPECT_EQ(wrappedU32(swf, 4), swf.size());
    // RECT 0, 60, 0, 40 in 15-bit fields: 5 + 60 bits, 9 bytes; then rate and count.
    const size_t tags = 8 + 9 + 4;
    EXPECT_EQ(swf[8] >> 3, 15);
    EXPECT_EQ(swf[17] | swf[18] << 8, 0x0C00);
    EXPECT_EQ(swf[19] | swf[20] << 8, 1);
    std::vector<int> codes;
    std::vector<std::vector<uint8_t>> bodies;
    for (size_t at = tags; at + 2 <= swf.size();) {
      const uint32_t word = swf[at] | swf[at + 1] << 8;
      uint32_t length = word & 0x3F;
      at += 2;
      if (length == 0x3F) {
        length = wrappedU32(swf, at);
        at += 4;
      }
      ASSERT_LE(at + length, swf.size());
      codes.push_back(int(word >> 6));
      bodies.emplace_back(swf.begin() + long(at), swf.begin() + long(at + length));
      at += length;
    }
    ASSERT_EQ(codes, (std::vector<int>{21, 2, 26, 1, 0}));
    // DefineBitsJPEG2: id 1 and the file as it is.
    EXPECT_EQ(bodies[0][0] | bodies[0][1] << 8, 1);
    EXPECT_EQ(std::vector<uint8_t>(bodies[0].begin() + 2, bodies[0].end()), file);
    // DefineShape 2: its RECT, two fills (bitmaps 0xFFFF and 1, each scaled by 20), no lines, 2 fill bits.
    const std::vector<uint8_t>& shape = bodies[1];
    EXPECT_EQ(shape[0] | shape[1] << 8, 2);
    size_t at = 2 + 9;
    EXPECT_EQ(shape[at++], 2);
    for (int bitmap : {0xFFFF, 1}) {
      EXPECT_EQ(shape[at], fill);
      EXPECT_EQ(shape[at + 1] | shape[at + 2] << 8, bitmap);
      EXPECT_EQ(std::vector<uint8_t>(shape.begin() + long(at + 3), shape.begin() + long(at + 10)),
                (std::vector<uint8_t>{0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00}));
      at += 10;
    }
    EXPECT_EQ(shape[at], 0);
    EXPECT_EQ(shape[at + 1], 0x20);
    // PlaceObject2: the character 2 at depth 1.
    EXPECT_EQ(bodies[2], (std::vector<uint8_t>{2, 1, 0, 2, 0}));
    EXPECT_TRUE(bodies[3].empty());
  }
  std::vector<uint8_t> swf;
  const uint8_t noImage[] = {1, 2, 3, 4};
  EXPECT_FALSE(loader::wrapLegacyImage(noImage, sizeof noImage, 8, swf));
  EXPECT_TRUE(swf.empty());
}

TEST(WrappedContentTest, AnMp3FileBecomesAOneTagMovieWithItsLengthIn44kHzSamples) {
  struct Row {
    int rate;
    int samplesPerFrame;  // MPEG-1 layer III 1152, MPEG-2 576
  };
  for (const Row& row : {Row{44100, 1152}, Row{22050, 576}}) {
    SCOPED_TRACE(row.rate);
    std::string wav = wrappedOut("tone" + std::to_string(row.rate) + ".wav");
    std::string mp3 = wrappedOut("tone" + std::to_string(row.rate) + ".mp3");
    // -t: no information frame, so that every frame is sound.
    std::string make = "sox -n -r " + std::to_string(row.rate) + " -c 2 " + wav + " synth 0.7 sine 440 && lame -t --quiet " +
                       wav + " " + mp3;
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::ifstream in(mp3, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(file.size(), 100u);
    long frames = std::atol(wrappedRun("ffprobe -v error -count_frames -select_streams a:0 -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " + mp3)
                                .c_str());
    ASSERT_GT(frames, 10);
    // Garbage in front: the sound starts at the first real frame.
    std::vector<uint8_t> data = {0x00, 0xFF, 0x12, 0x34};
    data.insert(data.end(), file.begin(), file.end());
    std::vector<uint8_t> swf = wrapMp3Sound(data.data(), data.size(), 10);
    ASSERT_GE(swf.size(), 40u);
    EXPECT_EQ(std::string(swf.begin(), swf.begin() + 3), "FWS");
    EXPECT_EQ(swf[3], 10);
    EXPECT_EQ(wrappedU32(swf, 4), swf.size());
    // RECT 0, 20, 0, 20 in 15-bit fields: 5 + 60 bits, 9 bytes; 12 fps; one frame.
    const size_t rect = 8, afterRect = rect + 9;
    EXPECT_EQ(swf[rect] >> 3, 15);
    EXPECT_EQ(swf[afterRect], 0x00);
    EXPECT_EQ(swf[afterRect + 1], 0x0C);
    EXPECT_EQ(swf[afterRect + 2], 1);
    const size_t tag = afterRect + 4;
    EXPECT_EQ((swf[tag] | swf[tag + 1] << 8), 1022 << 6 | 0x3F);
    EXPECT_EQ(wrappedU32(swf, tag + 2), swf.size() - tag - 6);
    EXPECT_EQ(swf[tag + 6] | swf[tag + 7] << 8, 1);
    EXPECT_EQ(swf[tag + 8], 0x2F);
    const uint32_t expected = uint32_t(double(frames) * row.samplesPerFrame * 44100.0 / row.rate + 0.5);
    EXPECT_EQ(wrappedU32(swf, tag + 9), expected);
    // The data from the first frame to the end, nothing after it.
    EXPECT_EQ(std::vector<uint8_t>(swf.begin() + long(tag) + 15, swf.end()), file);
    // The movie reads as one.
    LoadedMovieStream stream(nullptr);
    stream.receiveData(swf.data(), swf.size());
    EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
    EXPECT_TRUE(stream.imageComplete());
    EXPECT_EQ(stream.frameRate(), 12.0);
  }
  // A sound load decides its kind from the bytes, and the movie made of the
  // whole file reads through the stream.
  {
    std::string mp3 = wrappedOut("tone44100.mp3"), wav = wrappedOut("tone44100.wav");
    std::ifstream in(mp3, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::ifstream win(wav, std::ios::binary);
    std::vector<uint8_t> riff((std::istreambuf_iterator<char>(win)), {});
    EXPECT_TRUE(isMp3Stream(file.data(), file.size()));
    EXPECT_FALSE(isMp3Stream(riff.data(), riff.size()));
    for (bool streaming : {false, true}) {
      MovieStreamSetup setup;
      setup.soundLoad = true;
      setup.streamingSound = streaming;
      setup.isMp3Stream = isMp3Stream;
      LoadedMovieStream stream(nullptr, setup);
      for (size_t at = 0; at < file.size(); at += 1000)
        stream.receiveData(file.data() + at, std::min<size_t>(1000, file.size() - at));
      EXPECT_EQ(stream.contentKind(),
                streaming ? MovieContentKind::Mp3StreamSound : MovieContentKind::Mp3EventSound);
      stream.dataComplete();
      ASSERT_EQ(stream.prefix(), file);
      std::vector<uint8_t> movie = wrapMp3Sound(stream.prefix().data(), stream.prefix().size(), 10);
      stream.takeWrappedImage(movie.data(), movie.size());
      EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
      EXPECT_TRUE(stream.imageComplete());
    }
  }
  // No frame at all: a count of 0 and the whole data.
  const std::vector<uint8_t> noise = {1, 2, 3, 4, 5, 0xFF, 0xFF, 7};
  std::vector<uint8_t> swf = wrapMp3Sound(noise.data(), noise.size(), 9);
  EXPECT_EQ(wrappedU32(swf, 8 + 9 + 4 + 2 + 7), 0u);
  EXPECT_EQ(std::vector<uint8_t>(swf.end() - long(noise.size()), swf.end()), noise);
}

TEST(WrappedContentTest, TagWriterRecords) {
  // Short and long tag headers.
  SwfTagWriter w;
  w.beginTag(1, false);
  w.endTag();
  w.beginTag(90, true);
  w.writeU16(7);
  w.endTag();
  EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{0x40, 0x00, 0xBF, 0x16, 2, 0, 0, 0, 7, 0}));
  // A RECT of 16-bit fields once a value needs 15 bits.
  SwfTagWriter r;
  r.writeRect(0, 20000, 0, -20000);
  EXPECT_EQ(r.bytes()[0] >> 3, 16);
  EXPECT_EQ(r.bytes().size(), 9u);  // 5 + 64 bits
  // The scale-20 matrix is its seven bytes.
  SwfTagWriter m;
  m.writeScale20Matrix();
  EXPECT_EQ(m.bytes(), (std::vector<uint8_t>{0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00}));
  // A horizontal edge of -5: type 1, straight 1, n-1 = 2 (4 bits), general 0,
  // vertical 0, then -5 in 4 bits (1011): 1 1 0010 0 0 1011, flushed.
  SwfTagWriter e;
  e.writeStraightEdge(-5, false);
  e.flushBits();
  EXPECT_EQ(e.bytes(), (std::vector<uint8_t>{0b11001000, 0b10110000}));
  // A delta of 40000 goes as two edges: 32767 (15 bits, 24 in all) and
  // 7233 (13 bits, 22 in all), 46 bits.
  SwfTagWriter big;
  big.writeStraightEdge(40000, true);
  big.flushBits();
  ASSERT_EQ(big.bytes().size(), 6u);
  EXPECT_EQ(big.bytes()[0], 0b11111001);  // 1 1 1110 0 1: n - 1 = 14, vertical
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A root HTML page's movie: version 51 at 24 frames a second, as large as the
// stage, with the document class's block, the page as binary data 1 and the
// symbol table binding the page's class and `Main`. Read back by the
// player's own SWF reader and by Python's struct parsing of the tags.
TEST(WrappedContentTest, AnHtmlRootPageBecomesAMovieWhoseMainShowsThePage) {
  const std::string page = "<html><body style='background:#00ff00'>caf\xc3\xa9</body></html>";
  const std::vector<uint8_t> swf =
      wrapHtml(reinterpret_cast<const uint8_t*>(page.data()), page.size(), 550, 400);
  ASSERT_GT(swf.size(), 21u);
  EXPECT_EQ(std::string(swf.begin(), swf.begin() + 3), "FWS");
  EXPECT_EQ(swf[3], 51);
  EXPECT_EQ(wrappedU32(swf, 4), swf.size());

  SwfReader reader;
  reader.attach(swf.data(), 8, int32_t(swf.size()));
  SRECT frame{};
  reader.readRect(&frame);
  reader.alignToByte();
  EXPECT_EQ(frame.xmin, 0);
  EXPECT_EQ(frame.xmax, 550 * 20);
  EXPECT_EQ(frame.ymin, 0);
  EXPECT_EQ(frame.ymax, 400 * 20);
  EXPECT_EQ(reader.readU16(), 0x1800);
  EXPECT_EQ(reader.readU16(), 1);
  std::vector<int32_t> codes;
  std::string body, symbols;
  uint32_t attributes = 0, abcFlags = 0;
  std::string abcName;
  std::vector<uint8_t> abc;
  for (;;) {
    int32_t length = 0;
    const int32_t code = reader.readTagHeader(int32_t(swf.size()), &length);
    ASSERT_GE(code, 0);
    codes.push_back(code);
    const int32_t end = reader.end();
    if (code == 69) attributes = reader.readU32();
    if (code == 82) {
      abcFlags = reader.readU32();
      abcName = reader.readString();
      abc.resize(size_t(end - reader.position()));
      reader.readBytes(abc.data(), int32_t(abc.size()));
    }
    if (code == 87) {
      EXPECT_EQ(reader.readU16(), 1);
      EXPECT_EQ(reader.readU32(), 0u);
      body.resize(size_t(end - reader.position()));
      reader.readBytes(body.data(), int32_t(body.size()));
    }
    if (code == 76) {
      const uint16_t count = reader.readU16();
      for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = reader.readU16();
        symbols += std::to_string(id) + "=" + reader.readString() + ";";
      }
    }
    ASSERT_FALSE(reader.hasError());
    reader.setPosition(end);
    reader.setEnd(SwfReader::kUnboundedEnd);
    if (code == 0) break;
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{69, 82, 87, 76, 1, 0}));
  EXPECT_EQ(attributes, 8u);
  EXPECT_EQ(abcFlags, 1u);
  EXPECT_EQ(abcName, "merged");
  EXPECT_EQ(body, page);
  EXPECT_EQ(symbols, std::string("1=") + kWrappedHtmlPageClass + ";0=Main;");
  // The block the stub names defines both classes under those names.
  ASSERT_EQ(abc.size(), kAotStubLength);
  AotAbcInfo* record = findAotStubRecord(abc.data() + kAotStubDigestOffset);
  ASSERT_NE(record, nullptr);
  const std::string pool(reinterpret_cast<const char*>(record->abcData), size_t(record->abcLength));
  EXPECT_NE(pool.find(kWrappedHtmlPageClass), std::string::npos);
  EXPECT_NE(pool.find("Main"), std::string::npos);

  // Python reads the same header and tags.
  const std::string file = wrappedOut("page.swf");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(swf.data()), std::streamsize(swf.size()));
  }
  const std::string script =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "assert b[:3]==b'FWS' and struct.unpack('<I',b[4:8])[0]==len(b)\n"
      "n=b[8]>>3; bits=5+4*n; p=8+(bits+7)//8\n"
      "v=int.from_bytes(b[8:p],'big')>>((p-8)*8-bits)\n"
      "r=[(v>>(n*(3-i)))&((1<<n)-1) for i in range(4)]\n"
      "rate,frames=struct.unpack('<HH',b[p:p+4]); p+=4\n"
      "out=['v%d r%s %x %d'%(b[3],r,rate,frames)]\n"
      "while p<len(b):\n"
      "  h,=struct.unpack('<H',b[p:p+2]); c=h>>6; l=h&63; p+=2\n"
      "  if l==63: l,=struct.unpack('<I',b[p:p+4]); p+=4\n"
      "  d=b[p:p+l]; p+=l\n"
      "  if c==87: out.append('87:%d:%s'%(struct.unpack('<H',d[:2])[0],d[6:].decode('utf-8')))\n"
      "  elif c==76:\n"
      "    k=2; e=[]\n"
      "    for i in range(struct.unpack('<H',d[:2])[0]):\n"
      "      z=d.index(b'\\0',k+2); e.append('%d=%s'%(struct.unpack('<H',d[k:k+2])[0],d[k+2:z].decode())); k=z+1\n"
      "    out.append('76:'+';'.join(e))\n"
      "  else: out.append(str(c))\n"
      "print(' '.join(out))\n";
  const std::string scriptFile = wrappedOut("read.py");
  {
    std::ofstream out(scriptFile);
    out << script;
  }
  const std::string seen = wrappedRun("python3 " + scriptFile + " " + file + " 2>&1");
  EXPECT_EQ(seen, "v51 r[0, 11000, 0, 8000] 1800 1 69 82 87:1:" + page + " 76:1=" + kWrappedHtmlPageClass +
                      ";0=Main 1 0\n");
  std::remove(file.c_str());
  std::remove(scriptFile.c_str());
}

}  // namespace
}  // namespace qz
