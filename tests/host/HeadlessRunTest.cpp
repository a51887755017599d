// Whole headless runs of the host over the sample bundle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SampleContent.h"
#include "support/image/JpegFixtures.h"
#include "support/image/JxrFixtures.h"
#include "support/image/NetpbmRead.h"
#include "support/image/OutsideSwfFixtures.h"
#include "media/video/display/StageVideoObject.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/text/EditStringTable.h"
#include "display/text/RuntimeResources.h"
#include "services/application/ApplicationClasses.h"
#include "services/windows/WindowClasses.h"
#include "host/ios/AppController.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"
#include "host/ios/AppDescriptor.h"
#include "host/ios/DelegateOrientations.h"
#include "host/ios/FileDialogHost.h"
#include "host/ios/GlContexts.h"
#include "host/ios/HostMain.h"
#include "host/ios/DirectStageDisplay.h"
#include "host/ios/GpuStageDisplay.h"
#include "host/ios/LaunchImage.h"
#include "host/ios/PlatformView.h"
#include "host/ios/RootContent.h"
#include "host/ios/StageGlDisplay.h"
#include "host/ios/StandaloneViewController.h"
#include "media/codecs/SoundBlock.h"
#include "player/PlayerHooks.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerChannel.h"
#include "memory/platform/CategoryLog.h"
#include "platform/eagl/EaglContext.h"
#include "player/Player.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/RectOps.h"
#include "render/driver/VideoSurface.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/raster/CpuBitmapSurface.h"
#include "net/http/PlatformUrlStream.h"
#include "security/UrlRecord.h"
#include "storage/api/FileReferenceObject.h"
#include "support/media/VideoClipReference.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "StageVideoScene.h"

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz {
namespace {

class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzhost-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    bundle_ = dir_ + "/bundle";
    mkdir(bundle_.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(content::writeSampleBundle(bundle_, error)) << error;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  int run(std::vector<std::string> args) {
    log_.clear();
    HostMainHooks hooks;
    hooks.log = [this](const std::string& line) { log_ += line + "\n"; };
    hooks.out = [this](const std::string& text) { out_ += text; };
    return hostMain(args, hooks);
  }

  // The PNG as netpbm reads it: width, height and RGB bytes.
  using Rgb = test::NetpbmRgb;
  static Rgb decodeWithNetpbm(const std::string& png) { return test::decodePngWithNetpbm(png); }

  std::string dir_, bundle_, log_, out_;
};

TEST_F(HeadlessRunTest, FramesAreTheSameOnEveryRunAndShowTheSample) {
  std::vector<std::string> args{"--headless", "--frames", "12", "--screenshot-every", "6", "--screenshot-at", "1",
                                "--seed", "7", "--data-dir", dir_ + "/d1", bundle_};
  ASSERT_EQ(run(args), kExitOk) << log_;
  args[10] = dir_ + "/d2";
  ASSERT_EQ(run(args), kExitOk) << log_;
  for (const char* name : {"frame-000001.png", "frame-000006.png", "frame-000012.png"}) {
    std::string a = read(dir_ + "/d1/screenshots/" + name), b = read(dir_ + "/d2/screenshots/" + name);
    ASSERT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, b) << name;
  }
  struct stat st {};
  EXPECT_NE(stat((dir_ + "/d1/screenshots/frame-000002.png").c_str(), &st), 0) << "only the frames asked for";
  Rgb img = decodeWithNetpbm(dir_ + "/d1/screenshots/frame-000012.png");
  ASSERT_EQ(img.w, content::kSampleWidth);
  ASSERT_EQ(img.h, content::kSampleHeight);
  ASSERT_EQ(img.bytes.size(), size_t(img.w * img.h * 3));
  // Inside each of the sample's pictures, away from anti-aliased edges.
  struct Probe {
    int x, y;
    uint32_t rgb;
    const char* what;
  };
  const Probe probes[] = {
      {2, 2, content::kSampleBackground, "background"},
      {75, 55, 0xE04040, "rectangle"},
      {240, 80, 0x40B050, "circle"},
      {395, 110, 0xF0A020, "triangle"},
      {42, 182, 0x6A3FA0, "bitmap corner"},
      {73, 213, 0xFFD23C, "bitmap middle"},
      {370, 235, 0x3060D0, "button, up"},
      {470, 310, content::kSampleBackground, "background"},
  };
  for (const Probe& p : probes) {
    size_t i = (size_t(p.y) * size_t(img.w) + size_t(p.x)) * 3;
    uint32_t got = uint32_t(uint8_t(img.bytes[i])) << 16 | uint32_t(uint8_t(img.bytes[i + 1])) << 8 |
                   uint8_t(img.bytes[i + 2]);
    EXPECT_EQ(got, p.rgb) << p.what << " at " << p.x << "," << p.y;
  }
}

// A root an outside Java SWF writer made (its Graphics2D export draws a
// picture as a DefineBitsJPEG3 whose alpha offset is 0) shows the picture as
// djpeg decodes it; with its JPEG stream broken the fill shows without it
// and the log says why.
TEST_F(HeadlessRunTest, AnOutsideWritersJpegBitmapShowsAsDjpegDecodesIt) {
  std::string error;
  ASSERT_TRUE(test::writeOutsideJpegSwfs(dir_, error)) << error;
  const std::string root = dir_ + "/graphics.swf";
  std::vector<uint8_t> jpeg;
  for (const test::OutsideSwfTag& t : test::swfTags(test::readFile(root)))
    if (t.code == 35) jpeg.assign(t.body.begin() + 6, t.body.end());
  const test::PamPicture want = test::djpeg(jpeg, "");
  ASSERT_EQ(want.width, 40u);
  ASSERT_EQ(want.height, 30u);
  EXPECT_EQ(run({"--headless", "--frames", "2", "--screenshot-at", "2", "--data-dir", dir_ + "/outside", root}), kExitOk)
      << log_;
  EXPECT_EQ(log_.find("holds no image"), std::string::npos) << log_;
  const Rgb img = decodeWithNetpbm(dir_ + "/outside/screenshots/frame-000002.png");
  ASSERT_EQ(img.w, 80);
  ASSERT_EQ(img.h, 60);
  // The writer places the picture at (10, 10), one pixel a pixel.
  int differing = 0;
  for (uint32_t y = 0; y < want.height; ++y)
    for (uint32_t x = 0; x < want.width; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        const size_t at = (size_t(y + 10) * size_t(img.w) + x + 10) * 3 + c;
        if (uint8_t(img.bytes[at]) != want.samples[(size_t(y) * want.width + x) * 3 + c]) ++differing;
      }
  EXPECT_EQ(differing, 0) << "samples differ from djpeg's";
  // The same file uncompressed, its JPEG stream's first marker broken.
  const std::string py = dir_ + "/break.py";
  std::ofstream(py) << "import sys,zlib,struct\n"
                       "d=open(sys.argv[1],'rb').read()\n"
                       "b=zlib.decompress(d[8:])\n"
                       "i=b.find(b'\\xff\\xd8\\xff')\n"
                       "b=b[:i]+b'\\x00'+b[i+1:]\n"
                       "open(sys.argv[2],'wb').write(b'FWS'+d[3:4]+struct.pack('<I',len(b)+8)+b)\n";
  const std::string broken = dir_ + "/broken.swf";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + py + "' '" + root + "' '" + broken + "'").c_str()), 0);
  EXPECT_EQ(run({"--headless", "--frames", "2", "--data-dir", dir_ + "/broken", broken}), kExitOk) << log_;
  EXPECT_NE(log_.find("bitmap character 1 (DefineBitsJPEG3, "), std::string::npos) << log_;
  EXPECT_NE(log_.find("holds no image that can be decoded"), std::string::npos) << log_;
}

// Video a SWF timeline carries plays in a headless run: each screenshot
// shows, as netpbm reads the PNG, one of the clip's pictures as ffmpeg
// decodes it (within the H.263 clip's conversion tolerance), and the
// pictures move on with the timeline.
TEST_F(HeadlessRunTest, ATimelinesEmbeddedVideoShowsFfmpegsDecodeOfTheFrameDue) {
  test::VideoClipReference clip;
  ASSERT_TRUE(test::encodeVideoClip(dir_, "-c:v flv -g 5", 2, 64, 48, 12, clip)) << clip.error;
  test::SwfBuilder swf(10, false);
  swf.file.frame = swf::Rect{0, 160 * 20, 0, 120 * 20};
  test::addTimelineVideo(swf.tags, clip, 2, 12, 10);
  write(dir_ + "/video.swf", swf.bytes());
  ASSERT_EQ(run({"--headless", "--size", "160x120", "--frames", "9", "--screenshot-at", "1", "--screenshot-at", "9",
                 "--data-dir", dir_ + "/video", dir_ + "/video.swf"}),
            kExitOk)
      << log_;
  std::vector<size_t> shown;
  for (int shot : {1, 9}) {
    SCOPED_TRACE("frame " + std::to_string(shot));
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", shot);
    const Rgb img = decodeWithNetpbm(dir_ + "/video/screenshots/" + name);
    ASSERT_EQ(img.w, 160);
    ASSERT_EQ(img.h, 120);
    std::vector<uint32_t> pixels(size_t(img.w) * size_t(img.h));
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = uint32_t(uint8_t(img.bytes[i * 3])) << 16 | uint32_t(uint8_t(img.bytes[i * 3 + 1])) << 8 |
                  uint8_t(img.bytes[i * 3 + 2]);
    // The one picture of the clip it shows: within the tolerance, every other far off.
    size_t matches = 0, which = 0;
    for (size_t k = 0; k < clip.tags.size(); ++k) {
      int inside = 0, outside = 0;
      clip.worstAgainst(pixels.data(), size_t(img.w), 12, 10, k, inside, outside);
      if (inside <= 4 && outside <= 10) ++matches, which = k;
    }
    EXPECT_EQ(matches, 1u);
    shown.push_back(which);
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_GT(shown[1], shown[0]);
}

TEST_F(HeadlessRunTest, SizeOptionSetsTheScreen) {
  ASSERT_EQ(run({"--headless", "--size", "64x48", "--frames", "2", "--screenshot-at", "2", "--data-dir", dir_, bundle_}),
            kExitOk)
      << log_;
  Rgb img = decodeWithNetpbm(dir_ + "/screenshots/frame-000002.png");
  EXPECT_EQ(img.w, 64);
  EXPECT_EQ(img.h, 48);
}

TEST_F(HeadlessRunTest, ContentThatCannotStartIsReportedAndEndsTheRun) {
  struct Case {
    std::string bundle;
    std::vector<uint8_t> bytes;  // written when not empty
    const char* message;
  };
  std::vector<uint8_t> plain = content::buildSampleSwf(false);
  std::vector<uint8_t> noSize = plain;
  noSize[8] = 0;  // a RECT of 0-bit fields: no stage
  std::vector<uint8_t> newer = plain;
  newer[3] = 60;  // newer than the runtime accepts
  const Case cases[] = {
      {dir_ + "/missing", {}, "no bundle at"},
      {dir_ + "/text.swf", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "is not a SWF file"},
      // The usual LZMA properties, then a range coder that does not start with 0.
      {dir_ + "/lzma.swf", {'Z', 'W', 'S', 30, 100, 0, 0, 0, 9, 0, 0, 0, 0x5D, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       "has damaged compressed data"},
      {dir_ + "/lzma12.swf", {'Z', 'W', 'S', 12, 100, 0, 0, 0, 1, 2, 3}, "needs SWF version 13 or later"},
      {dir_ + "/nosize.swf", noSize, "stage size is out of range"},
      {dir_, {}, "cannot read"},  // a folder without main.swf
      {dir_ + "/newer.swf", newer, "error 3311: the root SWF (version 60) is newer than this runtime accepts (51)"},
  };
  for (const Case& c : cases) {
    if (!c.bytes.empty()) write(c.bundle, c.bytes);
    EXPECT_EQ(run({"--headless", "--frames", "3", c.bundle}), kExitContent) << c.bundle;
    EXPECT_NE(log_.find("the root content did not start: "), std::string::npos) << log_;
    EXPECT_NE(log_.find(c.message), std::string::npos) << log_;
  }
  write(dir_ + "/plain.swf", plain);
  EXPECT_EQ(run({"--headless", "--frames", "3", dir_ + "/plain.swf"}), kExitOk) << log_;
  // A damaged header inside a bundle folder: the error names the file.
  const std::string damaged = dir_ + "/damaged";
  mkdir(damaged.c_str(), 0755);
  std::string error;
  ASSERT_TRUE(content::writeSampleBundle(damaged, error)) << error;
  write(damaged + "/main.swf", {'F', 'W', 'S', 30, 4, 0, 0, 0, 0, 0});
  EXPECT_EQ(run({"--headless", "--frames", "3", damaged}), kExitContent);
  EXPECT_NE(log_.find("'" + damaged + "/main.swf' has a damaged SWF header"), std::string::npos) << log_;
}

// SIGTERM and SIGINT end the run through the application's exit sequence,
// once however many come, with 128 plus the first signal's number.
TEST_F(HeadlessRunTest, ExitSignalsEndTheRunThroughTheExitSequenceOnce) {
  HostMainHooks hooks;
  std::string log;
  hooks.log = [&](const std::string& line) {
    log += line + "\n";
    if (line.find("frame 2 written") != std::string::npos) {
      std::raise(SIGTERM);
      std::raise(SIGINT);
      std::raise(SIGTERM);
    }
  };
  const std::string data = dir_ + "/signals";
  EXPECT_EQ(hostMain({"--headless", "--frames", "1000", "--screenshot-every", "1", "--data-dir", data, bundle_}, hooks),
            128 + SIGTERM)
      << log;
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("SIGTERM: the application ends through its exit sequence"), 1u) << log;
  EXPECT_EQ(count("SIGINT"), 0u) << log;
  EXPECT_EQ(count("the application exits with " + std::to_string(128 + SIGTERM)), 1u) << log;
  // The tick after the signal was the last.
  struct stat st {};
  EXPECT_EQ(stat((data + "/screenshots/frame-000003.png").c_str(), &st), 0);
  EXPECT_NE(stat((data + "/screenshots/frame-000004.png").c_str(), &st), 0);
  // Outside a run the signals have their old handlers again.
  struct sigaction old {};
  sigaction(SIGTERM, nullptr, &old);
  EXPECT_EQ(old.sa_handler, SIG_DFL);
}

// A file shorter than its header says, uncompressed, as a zlib stream that
// ends early (as python's zlib writes it), or as a zlib or LZMA stream cut
// off inside, plays what it has as the whole file plays and says so; the run
// ends with its frames.
TEST_F(HeadlessRunTest, AFileShorterThanItsHeaderPlaysAsFarAsItGoes) {
  const std::vector<uint8_t> plain = content::buildSampleSwf(false);
  write(dir_ + "/plain.swf", plain);
  // The last ShowFrame and the End tag never arrive.
  std::vector<uint8_t> cut(plain.begin(), plain.end() - 4);
  write(dir_ + "/cut.swf", cut);
  // The whole body deflated, the header claiming a kilobyte more.
  std::string py = dir_ + "/long.py";
  // The same with python's LZMA (its size field dropped, the compressed
  // length in front): whole, and with the header claiming more.
  std::ofstream(py) << "import lzma,os,struct,sys,zlib\n"
                       "d=open(sys.argv[1],'rb').read()\n"
                       "n=struct.unpack('<I',d[4:8])[0]\n"
                       "out=os.path.dirname(sys.argv[1])\n"
                       "open(sys.argv[2],'wb').write(b'CWS'+d[3:4]+struct.pack('<I',n+1000)+zlib.compress(d[8:]))\n"
                       "a=lzma.compress(d[8:],format=lzma.FORMAT_ALONE)\n"
                       "z=struct.pack('<I',len(a)-13)+a[:5]+a[13:]\n"
                       "v=bytes([max(d[3],13)])\n"
                       "open(out+'/zws.swf','wb').write(b'ZWS'+v+struct.pack('<I',n)+z)\n"
                       "open(out+'/zwslong.swf','wb').write(b'ZWS'+v+struct.pack('<I',n+1000)+z)\n"
                       // Bytes that do not compress follow the End tag, and
                       // both streams are cut off inside them.
                       "import random\n"
                       "p=random.Random(7).randbytes(4000)\n"
                       "open(out+'/cwscut.swf','wb').write(b'CWS'+d[3:4]+struct.pack('<I',n+4000)+"
                       "zlib.compress(d[8:]+p)[:-1500])\n"
                       "a=lzma.compress(d[8:]+p,format=lzma.FORMAT_ALONE)\n"
                       "z=struct.pack('<I',len(a)-13)+a[:5]+a[13:]\n"
                       "open(out+'/zwscut.swf','wb').write(b'ZWS'+v+struct.pack('<I',n+4000)+z[:-1500])\n";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + py + "' '" + dir_ + "/plain.swf' '" + dir_ + "/long.swf'").c_str()), 0);
  auto shot = [&](const std::string& name) {
    EXPECT_EQ(run({"--headless", "--frames", "4", "--screenshot-at", "4", "--data-dir", dir_ + "/" + name,
                   dir_ + "/" + name + ".swf"}),
              kExitOk)
        << log_;
    return decodeWithNetpbm(dir_ + "/" + name + "/screenshots/frame-000004.png");
  };
  const Rgb whole = shot("plain");
  ASSERT_EQ(whole.w, content::kSampleWidth);
  EXPECT_EQ(log_.find("bytes its header gives"), std::string::npos) << log_;
  const Rgb lzma = shot("zws");
  EXPECT_TRUE(lzma.bytes == whole.bytes) << "an LZMA root does not show what the plain file shows";
  EXPECT_EQ(log_.find("bytes its header gives"), std::string::npos) << log_;
  struct Row {
    const char* name;
    size_t length, claimed;
  } rows[] = {{"cut", cut.size(), plain.size()},
              {"long", plain.size(), plain.size() + 1000},
              {"zwslong", plain.size(), plain.size() + 1000}};
  for (const Row& r : rows) {
    const Rgb got = shot(r.name);
    EXPECT_EQ(got.w, whole.w) << r.name;
    EXPECT_TRUE(got.bytes == whole.bytes) << r.name << " does not show what the whole file shows";
    const std::string note = "'" + dir_ + "/" + r.name + ".swf' ends after " + std::to_string(r.length) + " of the " +
                             std::to_string(r.claimed) + " bytes its header gives";
    EXPECT_NE(log_.find(note), std::string::npos) << log_;
  }
  for (const char* name : {"cwscut", "zwscut"}) {
    const Rgb got = shot(name);
    EXPECT_TRUE(got.bytes == whole.bytes) << name << " does not show what the whole file shows";
    const std::string file = "'" + dir_ + "/" + name + ".swf' ends after ";
    const size_t at = log_.find(file);
    ASSERT_NE(at, std::string::npos) << log_;
    EXPECT_NE(log_.find(" of the " + std::to_string(plain.size() + 4000) +
                            " bytes its header gives: it plays as far as it goes",
                        at),
              std::string::npos)
        << log_;
  }
}

// A root that ends before its header does is refused with one line, not
// first said to play as far as it goes.
TEST_F(HeadlessRunTest, ARootTooShortForItsHeaderIsADamagedHeaderAlone) {
  const std::vector<uint8_t> plain = content::buildSampleSwf(false);
  const std::vector<uint8_t> cws = content::buildSampleSwf(true);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nine", std::vector<uint8_t>(plain.begin(), plain.begin() + 9)},
      {"rect", std::vector<uint8_t>(plain.begin(), plain.begin() + 14)},
      // Two bytes of zlib stream inflate to nothing.
      {"cws", std::vector<uint8_t>(cws.begin(), cws.begin() + 10)},
      {"zws", {'Z', 'W', 'S', 30, 100, 0, 0, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ + "/" + c.name + ".swf";
    write(file, c.bytes);
    EXPECT_EQ(run({"--headless", "--frames", "3", file}), kExitContent) << c.name;
    EXPECT_NE(log_.find("the root content did not start: '" + file + "' has a damaged SWF header"),
              std::string::npos)
        << log_;
    EXPECT_EQ(log_.find("plays as far as it goes"), std::string::npos) << log_;
  }
}

TEST_F(HeadlessRunTest, CommandLineAndFileErrorsHaveTheirExitCodes) {
  EXPECT_EQ(run({"--frames", "x", bundle_}), kExitUsage);
  EXPECT_NE(log_.find("--frames needs a whole number"), std::string::npos) << log_;
  EXPECT_NE(log_.find("--help"), std::string::npos);
  EXPECT_EQ(run({"--help"}), kExitOk);
  EXPECT_NE(out_.find("--screenshot-every K"), std::string::npos);
  EXPECT_EQ(run({"--headless", "--frames", "2", "--input", dir_ + "/none.txt", bundle_}), kExitFiles);
  EXPECT_NE(log_.find("cannot read the input file"), std::string::npos) << log_;
  std::string bad = dir_ + "/bad.txt";
  std::ofstream(bad) << "1 down 5 5\n2 wiggle\n";
  EXPECT_EQ(run({"--headless", "--frames", "2", "--input", bad, bundle_}), kExitFiles);
  EXPECT_NE(log_.find("bad.txt: line 2: unknown event 'wiggle'"), std::string::npos) << log_;
  // A folder given as the input file is no empty script.
  EXPECT_EQ(run({"--headless", "--frames", "2", "--input", dir_, bundle_}), kExitFiles);
  EXPECT_NE(log_.find("the input file '" + dir_ + "' is a folder"), std::string::npos) << log_;
  // Headless, a screenshot every few frames and no --frames would never end.
  EXPECT_EQ(run({"--headless", "--screenshot-every", "5", "--data-dir", dir_ + "/never", bundle_}), kExitUsage);
  EXPECT_NE(log_.find("--screenshot-every needs --frames when running headless"), std::string::npos) << log_;
  // A screenshot folder that cannot be made (a file stands in its place).
  mkdir((dir_ + "/shots").c_str(), 0755);
  std::ofstream(dir_ + "/shots/screenshots") << "x";
  EXPECT_EQ(run({"--headless", "--frames", "1", "--screenshot-at", "1", "--data-dir", dir_ + "/shots", bundle_}),
            kExitFiles);
  EXPECT_NE(log_.find("'" + dir_ + "/shots/screenshots' is not a folder"), std::string::npos) << log_;
}

// A data folder that cannot be made or written ends the run before any window, with the reason on the terminal:
// what content keeps there would be lost with only log lines to say so. Root writes through permission bits, so
// the folders here fail for root too: a file in the folder's place or in one of its parents'.
TEST_F(HeadlessRunTest, ADataFolderThatCannotBeMadeOrWrittenEndsTheRunBeforeTheWindow) {
  std::ofstream(dir_ + "/file") << "x";
  struct Row {
    std::string dataDir, says;
  };
  const Row rows[] = {
      {dir_ + "/file", "'" + dir_ + "/file' is not a folder"},
      {dir_ + "/file/data", "cannot make the folder '" + dir_ + "/file/data': Not a directory"},
      {dir_ + "/file/deeper/data", "cannot make the folder '" + dir_ + "/file/deeper': Not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dataDir);
    HostMainHooks hooks;
    std::string lines;
    bool windowMade = false;
    hooks.log = [&](const std::string& line) { lines += line + "\n"; };
    hooks.displayPresent = [] { return true; };
    hooks.makeWindow = [&]() -> std::unique_ptr<HostWindow> {
      windowMade = true;
      return nullptr;
    };
    EXPECT_EQ(hostMain({"--frames", "2", "--data-dir", row.dataDir, bundle_}, hooks), kExitFiles);
    EXPECT_FALSE(windowMade);
    EXPECT_NE(lines.find("the data folder cannot be used: " + row.says), std::string::npos) << lines;
    EXPECT_EQ(lines.find("rendering engine"), std::string::npos) << "nothing of the content started: " << lines;
  }
  // A folder that is still missing is made, and the write check leaves nothing in it.
  const std::string fresh = dir_ + "/new/data";
  EXPECT_EQ(run({"--headless", "--frames", "2", "--data-dir", fresh, bundle_}), kExitOk) << log_;
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + fresh + "' | grep write-check)\"").c_str()), 0);
}

TEST_F(HeadlessRunTest, WithoutADisplayTheHostRunsHeadlessAndSaysSo) {
  HostMainHooks hooks;
  std::string log;
  hooks.log = [&](const std::string& line) { log += line + "\n"; };
  bool asked = false;
  hooks.displayPresent = [] { return false; };
  hooks.makeWindow = [&]() -> std::unique_ptr<HostWindow> {
    asked = true;
    return nullptr;
  };
  EXPECT_EQ(hostMain({"--frames", "2", bundle_}, hooks), kExitOk);
  EXPECT_FALSE(asked);
  EXPECT_NE(log.find("no display: running headless"), std::string::npos) << log;
}

// Records what the stage view hands on.
class RecordingSink : public StageInputSink {
 public:
  void handleTouch(const TouchEventData& r) override {
    lines.push_back("touch " + std::to_string(r.id) + " stage " + std::to_string(r.stage) + " at " +
                    std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + (r.primaryPoint ? " primary" : ""));
    stamps.push_back(r.timestamp);
  }
  void handleMouse(int kind, int32_t x, int32_t y) override {
    lines.push_back("mouse " + std::to_string(kind) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void handleDoubleClick(int32_t x, int32_t y) override {
    lines.push_back("double " + std::to_string(x) + "," + std::to_string(y));
  }
  void keyDown(const KeyEventRecord& r, bool* prevented) override {
    lines.push_back("keyDown " + std::to_string(r.code));
    if (prevented && r.code == preventCode) *prevented = true;
  }
  void keyUp(const KeyEventRecord& r) override { lines.push_back("keyUp " + std::to_string(r.code)); }
  void handleGesture(const events::GestureRecord& r) override {
    lines.push_back("gesture " + std::to_string(r.phase) + " at " + std::to_string(r.x) + "," + std::to_string(r.y) +
                    " " + std::to_string(int(r.offsetX)) + "," + std::to_string(int(r.offsetY)) + " v" +
                    std::to_string(int(r.velocity)));
  }
  std::vector<std::string> lines;
  std::vector<uint64_t> stamps;
  uint32_t preventCode = 0;  ///< Content prevents the default action of this key's key down.
};

HostOptions optionsFor(const std::string& bundle) {
  HostOptions o;
  o.bundle = bundle;
  o.headless = true;
  return o;
}

// Launches the application and ticks until its stage shows and a turn made
// as it showed has ended.
void showStage(AppController& app, host::StandaloneViewController*& controller) {
  ASSERT_TRUE(app.launch());
  controller = app.rootController();
  ASSERT_NE(controller, nullptr);
  for (int i = 0; i < 12 && !controller->isStageLoaded(); ++i) app.tick();
  for (int i = 0; i < 4 && controller->isReorienting(); ++i) app.tick();
  ASSERT_TRUE(controller->isStageLoaded());
}

TEST_F(HeadlessRunTest, ThePointerIsTheFirstTouchAndKeysArriveAsRecords) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  RecordingSink sink;
  app.setInputSink(&sink);
  app.pointerMove(1, 1);  // no touch yet: nothing
  app.pointerDown(10.7f, 20.2f);
  app.pointerDown(11, 21);  // a second press while down is no new touch
  app.tick();
  app.pointerMove(12, 22);
  app.pointerUp(13, 23);
  app.pointerDown(5, 5);
  app.pointerUp(5, 5);
  app.keyPress(41, "\x1b", {}, true);
  app.keyPress(41, "\x1b", {}, false);
  app.keyPress(129, "", {}, true);  // no code: ignored
  app.keyPress(270, "", {}, true);  // the keyboard's Back key
  app.keyPress(270, "", {}, false);
  // This machine has no device back key: Escape goes on as the back key (81) after its own key down.
  const std::vector<std::string> expected = {
      "mouse 0 10,20", "touch 0 stage 3 at 10,20 primary", "mouse 2 12,22", "touch 0 stage 1 at 12,22 primary",
      "mouse 1 13,23", "touch 0 stage 4 at 13,23 primary", "mouse 0 5,5", "touch 1 stage 3 at 5,5 primary",
      "mouse 1 5,5",   "touch 1 stage 4 at 5,5 primary",  "keyDown 19",  "keyDown 81",
      "keyUp 19",      "keyUp 81",                         "keyDown 81",  "keyUp 81"};
  EXPECT_EQ(sink.lines, expected);
  // Content that takes Escape itself (prevents its default action) gets no back key.
  sink.lines.clear();
  sink.preventCode = 19;
  app.keyPress(41, "\x1b", {}, true);
  app.keyPress(41, "\x1b", {}, false);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"keyDown 19", "keyUp 19"}));
  // Timestamps come from the virtual clock: one display-link period apart.
  ASSERT_GE(sink.stamps.size(), 2u);
  EXPECT_EQ(sink.stamps[1] - sink.stamps[0], 16u);
}


// The window's root view controller shows the stage one turn after its
// first frame; the stage view's orientation and full-screen questions go
// up the chain to it, so a turn content asks for runs there (and the stage
// hears its change event), and keys still reach the stage through it.
TEST_F(HeadlessRunTest, TheRootControllerShowsTheStageAndAnswersTheStageViewsQuestions) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  host::StandaloneViewController* controller = app.rootController();
  ASSERT_NE(controller, nullptr);
  host::IosPlatformView* view = app.platformView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(controller->isStageLoaded());
  view->setOrientation("rotatedRight");  // before the stage shows: pending only
  EXPECT_EQ(view->orientation(), "default");
  for (int i = 0; i < 10 && !controller->isStageLoadCodeReady(); ++i) app.tick();
  ASSERT_TRUE(controller->isStageLoadCodeReady()) << "the first frame showed";
  EXPECT_GT(app.player()->framesPlayed(), 0);
  EXPECT_FALSE(controller->isStageLoaded()) << "one turn later";
  app.tick();
  EXPECT_TRUE(controller->isStageLoaded());
  EXPECT_TRUE(controller->isReorienting()) << "the pending turn started as the stage showed";
  app.tick();
  EXPECT_FALSE(controller->isReorienting());
  EXPECT_EQ(view->orientation(), "rotatedRight");
  EXPECT_EQ(controller->orientation(), 3);

  EXPECT_FALSE(controller->isFullScreen());
  view->setFullScreen(true, false);
  EXPECT_TRUE(controller->isFullScreen());
  EXPECT_TRUE(view->isFullScreen());
  EXPECT_TRUE(app.mainStage()->displayContext().isFullScreen()) << "the display context heard of it";

  RecordingSink sink;
  app.setInputSink(&sink);
  app.keyPress(225, "", {.shift = true}, true);
  app.keyPress(225, "", {.shift = true}, false);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"keyDown 101", "keyUp 101"}));
}

// Full screen from content reaches the window: the stage's request goes up
// the responder chain to the root view controller, whose notice runs the
// stage's "fullScreen" listeners before the request returns. A listener's
// request to change full screen back is refused then (2152), and the
// controller, the view and the stage agree afterwards.
TEST_F(HeadlessRunTest, ContentAsksTheWindowForFullScreen) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  host::StandaloneViewController* controller = nullptr;
  ASSERT_NO_FATAL_FAILURE(showStage(app, controller));
  Player& player = *app.player();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  test::inPlayer(player, [&] {
    DisplayObject* stage = DisplayObject::ofNode(app.mainStage()->stageNode());
    ASSERT_NE(stage, nullptr);
    calls.core = static_cast<PlayerVmCore*>(stage->core());
    calls.top = static_cast<PlayerToplevel*>(stage->toplevel());
    SecurityContext* root = player.rootSecurityContext();
    player.setSecurityContexts(root, root);
    ScriptValue stageObject = objectToValue(stage);
    auto request = [&](const char* state) {
      std::string outcome = "ok";
      guardScript(
          calls.core, kTryFrameNative, [&] { calls.set(stageObject, "displayState", calls.s(state)); },
          [&](ThrownValue* thrown) { outcome = std::to_string(test::describeThrown(calls.core, thrown->value()).id); });
      return outcome;
    };
    ScriptValue l = calls.listener([&](ScriptValue e) {
      const bool on = valueToBoolean(calls.get(e, "fullScreen"));
      heard.push_back(std::string(on ? "on" : "off") + (valueToBoolean(calls.get(e, "interactive")) ? " interactive" : ""));
      heard.push_back(request(on ? "normal" : "fullScreen"));
    });
    calls.call(stageObject, "addEventListener", {calls.s("fullScreen"), l});
    EXPECT_EQ(request("fullScreenInteractive"), "ok");
    EXPECT_TRUE(controller->isFullScreen());
    EXPECT_TRUE(app.platformView()->isFullScreen());
    EXPECT_TRUE(app.mainStage()->displayContext().isFullScreen());
    EXPECT_EQ(calls.text(calls.get(stageObject, "displayState")), "fullScreenInteractive");
    EXPECT_EQ(request("normal"), "ok");
    EXPECT_FALSE(controller->isFullScreen());
    EXPECT_FALSE(app.mainStage()->displayContext().isFullScreen());
    EXPECT_EQ(calls.text(calls.get(stageObject, "displayState")), "normal");
    player.setSecurityContexts(nullptr, nullptr);
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"on interactive", "2152", "off", "2152"}));
}

// A turn content asks for turns the window: the landscape sample in a
// portrait window turns it as the stage shows, and each later turn of a
// quarter swaps the surface's sides. While the turn is under way the stage
// still reports the orientation it turns from; at its end the stage hears
// "resize" in its new orientation and size, then "orientationChange". A
// half turn keeps the size: no "resize".
// The headless host's window is virtual: the root window's states change
// at once, with their events, the same way on every run; a report of the
// host's window (as a desktop's window manager gives one) arrives as both
// events, the first not cancelable.
TEST_F(HeadlessRunTest, TheRootWindowsDisplayStatesChangeAtOnceHeadless) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  host::StandaloneViewController* controller = nullptr;
  ASSERT_NO_FATAL_FAILURE(showStage(app, controller));
  Player& player = *app.player();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptValue window = kUndefinedValue;  // the core keeps its initial window
  auto state = [&] { return calls.text(calls.get(window, "displayState")); };
  test::inPlayer(player, [&] {
    DisplayObject* stage = DisplayObject::ofNode(app.mainStage()->stageNode());
    ASSERT_NE(stage, nullptr);
    calls.core = static_cast<PlayerVmCore*>(stage->core());
    calls.top = static_cast<PlayerToplevel*>(stage->toplevel());
    window = calls.get(objectToValue(stage), "nativeWindow");
    ASSERT_FALSE(isNullValue(window));
    ScriptValue listener = calls.listener([&](ScriptValue e) {
      heard.push_back(calls.text(calls.get(e, "type")) + " " + calls.text(calls.get(e, "beforeDisplayState")) + ">" +
                      calls.text(calls.get(e, "afterDisplayState")) +
                      (valueToBoolean(calls.get(e, "cancelable")) ? " cancelable" : ""));
    });
    for (const char* type : {"displayStateChanging", "displayStateChange"})
      calls.call(window, "addEventListener", {calls.s(type), listener});
    calls.call(window, "maximize");
    heard.push_back("reads " + state());
    calls.call(window, "minimize");
    heard.push_back("reads " + state());
  });
  app.windowDisplayStateChanged(0);
  test::inPlayer(player, [&] { heard.push_back("reads " + state()); });
  EXPECT_EQ(heard, (std::vector<std::string>{"displayStateChanging normal>maximized cancelable",
                                             "displayStateChange normal>maximized", "reads maximized",
                                             "displayStateChanging maximized>minimized cancelable",
                                             "displayStateChange maximized>minimized", "reads minimized",
                                             "displayStateChanging minimized>normal",
                                             "displayStateChange minimized>normal", "reads normal"}));
  app.willTerminate();
}

TEST_F(HeadlessRunTest, ContentTurnsTheWindowAndTheStageReportsTheView) {
  HostOptions options = optionsFor(bundle_);
  options.width = 200;
  options.height = 300;
  AppController app(options, true, [](const std::string&) {});
  host::StandaloneViewController* controller = nullptr;
  ASSERT_NO_FATAL_FAILURE(showStage(app, controller));
  ASSERT_FALSE(controller->isReorienting());
  EXPECT_EQ(controller->orientation(), 3) << "the landscape stage turned as it showed";
  EXPECT_EQ(app.surface().width(), 300);
  EXPECT_EQ(app.surface().height(), 200);
  Player& player = *app.player();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptValue stageObject = kUndefinedValue;  // the stage keeps its object alive
  auto inScript = [&](auto&& work) {
    test::inPlayer(player, [&] {
      SecurityContext* root = player.rootSecurityContext();
      player.setSecurityContexts(root, root);
      work();
      player.setSecurityContexts(nullptr, nullptr);
    });
  };
  auto text = [&](const char* name) { return calls.text(calls.get(stageObject, name)); };
  auto number = [&](const char* name) { return std::to_string(int32_t(valueToNumber(calls.get(stageObject, name)))); };
  inScript([&] {
    DisplayObject* stage = DisplayObject::ofNode(app.mainStage()->stageNode());
    ASSERT_NE(stage, nullptr);
    calls.core = static_cast<PlayerVmCore*>(stage->core());
    calls.top = static_cast<PlayerToplevel*>(stage->toplevel());
    stageObject = objectToValue(stage);
    calls.set(stageObject, "scaleMode", calls.s("noScale"));
    EXPECT_EQ(text("orientation"), "rotatedRight");
    EXPECT_EQ(text("deviceOrientation"), "default");
    EXPECT_FALSE(valueToBoolean(calls.get(stageObject, "autoOrients")));
    ScriptValue onTurn = calls.listener([&](ScriptValue e) {
      heard.push_back(calls.text(calls.get(e, "type")) + " " + calls.text(calls.get(e, "beforeOrientation")) + ">" +
                      calls.text(calls.get(e, "afterOrientation")) + " at " + text("orientation"));
    });
    ScriptValue onResize = calls.listener([&](ScriptValue) {
      heard.push_back("resize " + number("stageWidth") + "x" + number("stageHeight") + " at " + text("orientation"));
    });
    calls.call(stageObject, "addEventListener", {calls.s("orientationChanging"), onTurn});
    calls.call(stageObject, "addEventListener", {calls.s("orientationChange"), onTurn});
    calls.call(stageObject, "addEventListener", {calls.s("resize"), onResize});
    calls.call(stageObject, "setOrientation", {calls.s("default")});
    EXPECT_EQ(text("orientation"), "rotatedRight") << "the turn is under way";
  });
  EXPECT_TRUE(controller->isReorienting());
  EXPECT_EQ(app.surface().width(), 300);
  for (int i = 0; i < 4 && controller->isReorienting(); ++i) app.tick();
  EXPECT_EQ(app.surface().width(), 200);
  EXPECT_EQ(app.surface().height(), 300);
  EXPECT_EQ(heard, (std::vector<std::string>{"resize 200x300 at default", "orientationChange rotatedRight>default at default"}));
  heard.clear();
  inScript([&] { calls.call(stageObject, "setOrientation", {calls.s("upsideDown")}); });
  for (int i = 0; i < 4 && controller->isReorienting(); ++i) app.tick();
  EXPECT_EQ(app.surface().width(), 200) << "a half turn keeps the sides";
  EXPECT_EQ(heard, (std::vector<std::string>{"orientationChange default>upsideDown at upsideDown"}));
  heard.clear();
  inScript([&] {
    // The view's answers: its orientations, and the switch kept by the controller.
    ScriptValue list = calls.get(stageObject, "supportedOrientations");
    EXPECT_EQ(number("stageWidth"), "200");
    EXPECT_EQ(int32_t(valueToNumber(calls.get(list, "length"))), 4);
    EXPECT_EQ(calls.text(calls.call(list, "join", {calls.s(",")})), "default,rotatedLeft,rotatedRight,upsideDown");
    calls.set(stageObject, "autoOrients", kTrueValue);
    EXPECT_TRUE(valueToBoolean(calls.get(stageObject, "autoOrients")));
    calls.call(stageObject, "setAspectRatio", {calls.s("landscape")});
  });
  EXPECT_TRUE(controller->autoOrients());
  EXPECT_EQ(controller->aspectRatio(), 2);
  for (int i = 0; i < 4 && controller->isReorienting(); ++i) app.tick();
  EXPECT_EQ(app.surface().width(), 300) << "a landscape stage in a portrait window turns it";
  EXPECT_EQ(heard.size(), 2u);
  inScript([&] { EXPECT_EQ(text("orientation"), "rotatedRight"); });
}

// The user turns the device: a replay's turn lines and the host's keys
// (Control, Alt and an arrow) stand for it. Where the stage turns itself the
// system turns it with the device: the stage hears "orientationChanging" in
// the orientation it turns from, the surface swaps its sides when the new
// orientation wants its long side the other way, then "resize" in the new
// size and "orientationChange". Content of this age cannot stop the turn by
// preventing "orientationChanging"; older content can (below). With
// autoOrients off only deviceOrientation follows the device.
TEST_F(HeadlessRunTest, TurningTheDeviceTurnsTheStageWhereItTurnsItself) {
  std::string input = dir_ + "/turns.txt";
  std::ofstream(input) << "3 turn rotatedRight\n"
                          "5 turn upsideDown\n"
                          "7 turn default\n"
                          "9 keydown 224\n9 keydown 226\n9 keydown 80\n9 keyup 80\n9 keyup 226\n9 keyup 224\n"
                          "11 turn rotatedRight\n";
  HostOptions options = optionsFor(bundle_);
  options.width = 200;
  options.height = 300;
  options.inputFile = input;
  AppController app(options, true, [](const std::string&) {});
  host::StandaloneViewController* controller = nullptr;
  ASSERT_NO_FATAL_FAILURE(showStage(app, controller));
  ASSERT_EQ(controller->orientation(), 3) << "the landscape stage turned as it showed";
  RunPlan plan;
  ASSERT_EQ(plan.prepare(options, [](const std::string&) {}), kExitOk);
  Player& player = *app.player();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  bool cancel = false;
  ScriptValue stageObject = kUndefinedValue;
  auto inScript = [&](auto&& work) {
    test::inPlayer(player, [&] {
      SecurityContext* root = player.rootSecurityContext();
      player.setSecurityContexts(root, root);
      work();
      player.setSecurityContexts(nullptr, nullptr);
    });
  };
  auto text = [&](const char* name) { return calls.text(calls.get(stageObject, name)); };
  auto number = [&](const char* name) { return std::to_string(int32_t(valueToNumber(calls.get(stageObject, name)))); };
  inScript([&] {
    DisplayObject* stage = DisplayObject::ofNode(app.mainStage()->stageNode());
    ASSERT_NE(stage, nullptr);
    calls.core = static_cast<PlayerVmCore*>(stage->core());
    calls.top = static_cast<PlayerToplevel*>(stage->toplevel());
    stageObject = objectToValue(stage);
    EXPECT_TRUE(valueToBoolean(calls.get(calls.get(stageObject, "constructor"), "supportsOrientationChange")));
    calls.set(stageObject, "scaleMode", calls.s("noScale"));
    calls.set(stageObject, "autoOrients", kTrueValue);
    calls.call(stageObject, "setAspectRatio", {calls.s("any")});
    ScriptValue onTurn = calls.listener([&](ScriptValue e) {
      std::string type = calls.text(calls.get(e, "type"));
      heard.push_back(type + " " + calls.text(calls.get(e, "beforeOrientation")) + ">" +
                      calls.text(calls.get(e, "afterOrientation")) + " at " + text("orientation"));
      if (type == "orientationChanging" && cancel) calls.call(e, "preventDefault");
    });
    ScriptValue onResize = calls.listener([&](ScriptValue) {
      heard.push_back("resize " + number("stageWidth") + "x" + number("stageHeight") + " at " + text("orientation"));
    });
    calls.call(stageObject, "addEventListener", {calls.s("orientationChanging"), onTurn});
    calls.call(stageObject, "addEventListener", {calls.s("orientationChange"), onTurn});
    calls.call(stageObject, "addEventListener", {calls.s("resize"), onResize});
  });
  struct Step {
    int64_t frame;
    bool cancel;
    std::vector<std::string> heard;
    int32_t width, height;
    const char* deviceOrientation;
    const char* orientation;
  };
  const Step steps[] = {
      // The device lies on its right side: the interface turns half round.
      {3, false, {"orientationChanging rotatedRight>rotatedLeft at rotatedRight",
                  "orientationChange rotatedRight>rotatedLeft at rotatedLeft"}, 300, 200, "rotatedRight", "rotatedLeft"},
      // A quarter turn upright: the sides swap, and the stage hears its new size first.
      {5, false, {"orientationChanging rotatedLeft>upsideDown at rotatedLeft", "resize 200x300 at upsideDown",
                  "orientationChange rotatedLeft>upsideDown at upsideDown"}, 200, 300, "upsideDown", "upsideDown"},
      // Prevented, and turned all the same: too late to stop it at this API version.
      {7, true, {"orientationChanging upsideDown>default at upsideDown",
                 "orientationChange upsideDown>default at default"}, 200, 300, "default", "default"},
      // Control, Alt and the left arrow: a quarter turn to the left.
      {9, false, {"orientationChanging default>rotatedRight at default", "resize 300x200 at rotatedRight",
                  "orientationChange default>rotatedRight at rotatedRight"}, 300, 200, "rotatedLeft", "rotatedRight"},
  };
  int64_t frame = 1;
  auto runTo = [&](int64_t last) {
    for (; frame <= last; ++frame) {
      plan.deliverInput(app, frame);
      app.tick();
    }
  };
  for (const Step& step : steps) {
    runTo(step.frame - 1);
    heard.clear();
    cancel = step.cancel;
    runTo(step.frame);
    EXPECT_FALSE(controller->isReorienting()) << step.frame;
    EXPECT_EQ(heard, step.heard) << step.frame;
    EXPECT_EQ(app.surface().width(), step.width) << step.frame;
    EXPECT_EQ(app.surface().height(), step.height) << step.frame;
    inScript([&] {
      EXPECT_EQ(text("deviceOrientation"), step.deviceOrientation) << step.frame;
      EXPECT_EQ(text("orientation"), step.orientation) << step.frame;
    });
  }
  // Not turning itself, the stage stays as it is: only the device turns.
  inScript([&] { calls.set(stageObject, "autoOrients", kFalseValue); });
  heard.clear();
  runTo(11);
  EXPECT_TRUE(heard.empty()) << heard.front();
  EXPECT_EQ(app.surface().width(), 300);
  inScript([&] {
    EXPECT_EQ(text("deviceOrientation"), "rotatedRight");
    EXPECT_EQ(text("orientation"), "rotatedRight");
  });
}

// Content of API 23 or lower is asked before the turn: preventing
// "orientationChanging" keeps the orientation and the window as they are
// (the device has turned all the same); a turn it lets go on runs.
TEST_F(HeadlessRunTest, OlderContentThatPreventsTheDevicesTurnKeepsTheStageAsItIs) {
  const std::string bundle = dir_ + "/older";
  mkdir(bundle.c_str(), 0755);
  // Keys without a namespace: the oldest API version.
  std::ofstream(bundle + "/Info.plist") << "CTAutoOrients = YES\n";
  write(bundle + "/main.swf", content::buildSampleSwf(false));
  HostOptions options = optionsFor(bundle);
  options.width = 300;
  options.height = 200;
  AppController app(options, true, [](const std::string&) {});
  host::StandaloneViewController* controller = nullptr;
  ASSERT_NO_FATAL_FAILURE(showStage(app, controller));
  ASSERT_LE(app.apiVersion(), 23);
  const int32_t start = controller->orientation();
  ASSERT_EQ(start, 1);
  Player& player = *app.player();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  bool cancel = true;
  ScriptValue stageObject = kUndefinedValue;
  auto inScript = [&](auto&& work) {
    test::inPlayer(player, [&] {
      SecurityContext* root = player.rootSecurityContext();
      player.setSecurityContexts(root, root);
      work();
      player.setSecurityContexts(nullptr, nullptr);
    });
  };
  auto text = [&](const char* name) { return calls.text(calls.get(stageObject, name)); };
  inScript([&] {
    DisplayObject* stage = DisplayObject::ofNode(app.mainStage()->stageNode());
    ASSERT_NE(stage, nullptr);
    calls.core = static_cast<PlayerVmCore*>(stage->core());
    calls.top = static_cast<PlayerToplevel*>(stage->toplevel());
    stageObject = objectToValue(stage);
    calls.set(stageObject, "scaleMode", calls.s("noScale"));
    ScriptValue onTurn = calls.listener([&](ScriptValue e) {
      std::string type = calls.text(calls.get(e, "type"));
      heard.push_back(type + " " + calls.text(calls.get(e, "beforeOrientation")) + ">" +
                      calls.text(calls.get(e, "afterOrientation")));
      if (type == "orientationChanging" && cancel) calls.call(e, "preventDefault");
    });
    ScriptValue onResize = calls.listener([&](ScriptValue) { heard.push_back("resize"); });
    calls.call(stageObject, "addEventListener", {calls.s("orientationChanging"), onTurn});
    calls.call(stageObject, "addEventListener", {calls.s("orientationChange"), onTurn});
    calls.call(stageObject, "addEventListener", {calls.s("resize"), onResize});
  });
  app.turnDevice(3);
  app.tick();
  EXPECT_EQ(heard, (std::vector<std::string>{"orientationChanging default>rotatedRight"}));
  EXPECT_EQ(controller->orientation(), 1);
  EXPECT_EQ(app.surface().width(), 300);
  EXPECT_EQ(app.surface().height(), 200);
  inScript([&] {
    EXPECT_EQ(text("orientation"), "default");
    EXPECT_EQ(text("deviceOrientation"), "rotatedLeft");
  });
  heard.clear();
  cancel = false;
  app.turnDevice(2);
  app.tick();
  EXPECT_EQ(heard, (std::vector<std::string>{"orientationChanging default>upsideDown", "resize",
                                             "orientationChange default>upsideDown"}));
  EXPECT_EQ(controller->orientation(), 2);
  EXPECT_EQ(app.surface().width(), 200) << "upside down wants the long side upright";
  inScript([&] { EXPECT_EQ(text("orientation"), "upsideDown"); });
}

// Fingers are touches of their own, any number down at once: the first to
// land while none is down is the mouse touch (primary, the only one with
// mouse events) until it lifts, even while others stay down; a finger that
// lands then is no mouse touch. Moves of the mouse touch send the mouse
// move before the touch record; a quick second tap adds a double click
// after its mouse up, a third does not.
TEST_F(HeadlessRunTest, SeveralFingersAreTouchesAndOnlyTheFirstIsTheMouse) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  RecordingSink sink;
  app.setInputSink(&sink);
  app.touchBegan(7, 10, 10);
  app.touchBegan(9, 50, 50);
  app.touchBegan(9, 60, 60);  // already down: no new touch
  app.touchMoved(9, 55, 50);
  app.touchMoved(7, 12, 10);
  app.touchEnded(7, 12, 10);
  app.touchBegan(11, 30, 30);  // the second finger is still down
  EXPECT_EQ(app.touchesDown(), 2u);
  app.touchEnded(9, 55, 50);
  app.touchEnded(11, 30, 30);
  app.touchEnded(11, 30, 30);  // not down any more: nothing
  EXPECT_EQ(app.touchesDown(), 0u);
  const std::vector<std::string> fingers = {
      "mouse 0 10,10",  "touch 0 stage 3 at 10,10 primary", "touch 1 stage 3 at 50,50",
      "touch 1 stage 1 at 55,50", "mouse 2 12,10", "touch 0 stage 1 at 12,10 primary",
      "mouse 1 12,10", "touch 0 stage 4 at 12,10 primary", "touch 2 stage 3 at 30,30",
      "touch 1 stage 4 at 55,50", "touch 2 stage 4 at 30,30"};
  std::vector<std::string> gestureless;
  for (const std::string& line : sink.lines)
    if (line.rfind("gesture", 0) != 0) gestureless.push_back(line);
  EXPECT_EQ(gestureless, fingers);

  sink.lines.clear();
  app.tick();
  for (int tap = 0; tap < 3; ++tap) {
    app.pointerDown(100, 100);
    app.pointerUp(100 + float(tap), 100);
    app.tick();
  }
  app.pointerDown(150, 150);  // soon, but far from the last tap
  app.pointerUp(150, 150);
  const std::vector<std::string> taps = {
      "mouse 0 100,100", "touch 3 stage 3 at 100,100 primary", "mouse 1 100,100", "touch 3 stage 4 at 100,100 primary",
      "mouse 0 100,100", "touch 4 stage 3 at 100,100 primary", "mouse 1 101,100", "double 101,100",
      "touch 4 stage 4 at 101,100 primary", "mouse 0 100,100", "touch 5 stage 3 at 100,100 primary",
      "mouse 1 102,100", "touch 5 stage 4 at 102,100 primary", "mouse 0 150,150", "touch 6 stage 3 at 150,150 primary",
      "mouse 1 150,150", "touch 6 stage 4 at 150,150 primary"};
  EXPECT_EQ(sink.lines, taps);
}
TEST_F(HeadlessRunTest, ADragOfTheFirstTouchIsASwipeOnTheHostsClock) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  RecordingSink sink;
  app.setInputSink(&sink);
  app.pointerDown(100, 100);
  for (int i = 0; i < 6; ++i) app.tick();  // 0.1 s
  app.pointerMove(150, 110);
  app.pointerMove(200, 110);
  app.pointerUp(200, 110);
  std::vector<std::string> gestures;
  for (const std::string& line : sink.lines) {
    if (line.rfind("gesture", 0) == 0) gestures.push_back(line);
  }
  // A one-shot swipe at where the touch began, in twips.
  EXPECT_EQ(gestures, (std::vector<std::string>{"gesture 8 at 2000,2000 1,0 v1000"}));
}

TEST_F(HeadlessRunTest, TheDefaultsFileUnderTheDataRootIsReadAndABadOneIsLeftOut) {
  std::system(("mkdir -p '" + dir_ + "/good' '" + dir_ + "/bad'").c_str());
  std::ofstream(dir_ + "/good/defaults") << "# the switches\nVQIsDeviceRotationMuted = YES\n";
  std::ofstream(dir_ + "/bad/defaults") << "VQIsDeviceRotationMuted = YES\nnonsense\n";
  HostOptions o = optionsFor(bundle_);
  o.dataDir = dir_ + "/good";
  {
    AppController app(o, true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    EXPECT_TRUE(app.defaults().boolForKey("VQIsDeviceRotationMuted"));
    // The application's URLs name files of its bundle and of its data root.
    UrlRecord file;
    ASSERT_TRUE(app.player()->resolveAppUrl(UrlRecord("app-storage:/stars.dat"), &file));
    EXPECT_STREQ(file.url.text(), ("file://" + dir_ + "/good/Local%20Store/stars.dat").c_str());
    ASSERT_TRUE(app.player()->resolveAppUrl(UrlRecord("app:/workers/vecl.swf"), &file));
    PryleString path;
    ASSERT_TRUE(fileUrlToPath(file.url.text(), &path, false, true));
    EXPECT_EQ(std::string(path.text()).find('/'), 0u) << "an absolute path: " << path.text();
    EXPECT_NE(std::string(path.text()).find("/workers/vecl.swf"), std::string::npos) << path.text();
    EXPECT_FALSE(app.player()->resolveAppUrl(UrlRecord("app:/../outside.swf"), &file));
    // The network road reads them through the same folders.
    std::string local;
    ASSERT_TRUE(net::LocalUrlRoots::instance().resolve);
    ASSERT_TRUE(net::LocalUrlRoots::instance().resolve("app-storage:/stars.dat", &local));
    EXPECT_EQ(local, dir_ + "/good/Local Store/stars.dat");
    EXPECT_FALSE(net::LocalUrlRoots::instance().resolve("app-storage:/../../x", &local));
  }
  o.dataDir = dir_ + "/bad";
  std::string lines;
  AppController app(o, true, [&](const std::string& line) { lines += line + "\n"; });
  ASSERT_TRUE(app.launch()) << "bad defaults never stop the run";
  EXPECT_NE(lines.find("/bad/defaults: line 2: not \"key = value\"; the defaults are not used"), std::string::npos)
      << lines;
}

TEST_F(HeadlessRunTest, LosingFocusSlowsTheTicksAndTheBackgroundStopsFrames) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  for (int i = 0; i < 30; ++i) app.tick();
  int32_t played = app.player()->framesPlayed();
  EXPECT_GT(played, 5) << "a 30 fps movie over half a second of 60 Hz ticks";
  EXPECT_EQ(app.clock().nowMillis(), 500);
  app.willResignActive();
  app.willResignActive();  // a second resignation changes nothing
  EXPECT_FALSE(app.isActive());
  // The 0.25 s timer replaces the display link: the content still plays.
  int64_t before = app.clock().nowMillis();
  for (int i = 0; i < 4; ++i) app.tick();
  EXPECT_EQ(app.clock().nowMillis() - before, 1000);
  EXPECT_GT(app.player()->framesPlayed(), played);
  // In the background the player is paused: no frame at all.
  app.didEnterBackground();
  played = app.player()->framesPlayed();
  for (int i = 0; i < 8; ++i) app.tick();
  EXPECT_EQ(app.player()->framesPlayed(), played);
  app.didBecomeActive();
  EXPECT_TRUE(app.isActive());
  before = app.clock().nowMillis();
  for (int i = 0; i < 30; ++i) app.tick();
  EXPECT_EQ(app.clock().nowMillis() - before, 500) << "back on the display link";
  EXPECT_GT(app.player()->framesPlayed(), played);
}

// The player's host-event listeners hear the application leave the
// foreground and come back, once each, in the order they were added; one
// removed by another during an event hears no more.
TEST_F(HeadlessRunTest, HostEventListenersHearTheForegroundGoAndComeBack) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  app.tick();
  struct Listener : Player::HostEventListener {
    Listener(std::string name, std::string& heard) : name(std::move(name)), heard(heard) {}
    void deactivate() override { heard += name + "-"; if (drop) player->removeHostEventListener(drop); }
    void activate() override { heard += name + "+"; }
    std::string name;
    std::string& heard;
    Player* player = nullptr;
    Listener* drop = nullptr;
  };
  std::string heard;
  Listener a("a", heard), b("b", heard);
  Player* player = app.player();
  a.player = player;
  player->addHostEventListener(&a);
  player->addHostEventListener(&b);
  player->addHostEventListener(&a);
  EXPECT_TRUE(player->inForeground());
  app.willResignActive();
  app.willResignActive();
  EXPECT_FALSE(player->inForeground());
  app.didBecomeActive();
  EXPECT_TRUE(player->inForeground());
  EXPECT_EQ(heard, "a-b-a+b+");
  a.drop = &b;
  app.willResignActive();
  app.didBecomeActive();
  EXPECT_EQ(heard, "a-b-a+b+a-a+");
  player->removeHostEventListener(&a);
  player->handleHostEvent(9);
  EXPECT_EQ(heard, "a-b-a+b+a-a+");
}

TEST_F(HeadlessRunTest, BackgroundPausesAndActivationResumes) {
  std::string log;
  AppController app(optionsFor(bundle_), true, [&](const std::string& l) { log += l + "\n"; });
  ASSERT_TRUE(app.launch());
  app.didEnterBackground();
  EXPECT_TRUE(app.inResignation()) << "entering the background resigns first";
  EXPECT_NE(log.find("Player paused"), std::string::npos);
  app.didBecomeActive();
  EXPECT_NE(log.find("Player resumed"), std::string::npos);
  EXPECT_TRUE(app.isActive());
}

// Hidden in the background (the window minimised), the application holds
// the player's streams through their tick service and lets them go when it
// is active again; the player knows it is in the background meanwhile.
TEST_F(HeadlessRunTest, BackgroundHoldsTheStreamsAndActivationLetsThemGo) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  app.tick();
  struct Streams final : PlayerTickService {
    void serviceTick(Player&) override {}
    void setStreamsPaused(bool paused) override { heard += paused ? "held " : "free "; }
    std::string heard;
  } streams;
  Player* player = app.player();
  player->setTickService(TickService::NetConnections, &streams);
  app.willResignActive();
  EXPECT_EQ(streams.heard, "") << "inactive is not background";
  app.didEnterBackground();
  EXPECT_EQ(streams.heard, "held ");
  EXPECT_NE(player->playerFlags() & Player::kFlagInBackground, 0u);
  app.didBecomeActive();
  EXPECT_EQ(streams.heard, "held free ");
  EXPECT_EQ(player->playerFlags() & Player::kFlagInBackground, 0u);
  player->setTickService(TickService::NetConnections, nullptr);
}

TEST_F(HeadlessRunTest, MemoryWarningsReachTheHeapAndTerminationRunsOnce) {
  std::string log;
  AppController app(optionsFor(bundle_), true, [&](const std::string& l) { log += l + "\n"; });
  ASSERT_TRUE(app.launch());
  app.tick();
  app.didReceiveMemoryWarning();
  EXPECT_NE(log.find("Application received a memory warning from the system."), std::string::npos);
  app.willTerminate();
  EXPECT_TRUE(app.terminated());
  EXPECT_EQ(app.player(), nullptr);
  app.willTerminate();
  app.tick();  // after termination: nothing
  app.pointerDown(1, 1);
  app.didReceiveMemoryWarning();
}

std::vector<std::string>* gStartupLines = nullptr;

// Byte code in the root content does not run here; the user is told once
// per process, and compiled blocks beside it run as before.
TEST_F(HeadlessRunTest, ByteCodeInTheRootContentIsSkippedWithOneAlert) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 2000, 0, 2000};
  // An ABC block of version 46.16 with nothing in it: byte code, not a placeholder.
  const std::vector<uint8_t> abc = {0x10, 0x00, 0x2e, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  swf.tags.tag(72, abc);
  swf.tags.showFrame();
  swf.tags.tag(72, abc);
  swf.tags.showFrame();
  write(dir_ + "/bytecode.swf", swf.bytes());
  host::resetUncompiledCodeAlert();
  for (int run_ = 0; run_ < 2; ++run_) {
    EXPECT_EQ(run({"--headless", "--frames", "6", dir_ + "/bytecode.swf"}), kExitOk) << log_;
    size_t first = log_.find("alert \"Uncompiled ActionScript\"");
    if (run_ == 0) {
      ASSERT_NE(first, std::string::npos) << log_;
      EXPECT_EQ(log_.find("alert \"Uncompiled ActionScript\"", first + 1), std::string::npos) << "once, for two blocks";
    } else {
      EXPECT_EQ(first, std::string::npos) << "once per process";
    }
  }
  // The sample's compiled blocks run without an alert.
  host::resetUncompiledCodeAlert();
  EXPECT_EQ(run({"--headless", "--frames", "6", bundle_}), kExitOk) << log_;
  EXPECT_EQ(log_.find("Uncompiled ActionScript"), std::string::npos) << log_;
}

TEST_F(HeadlessRunTest, TheLaunchScreenGivesWayToTheStageAndTheWindowLogsTheStartUpTimes) {
  std::vector<std::string> lines;
  gStartupLines = &lines;
  setCategoryLogSink([](int category, const char* line) {
    if (gStartupLines && category == 3) gStartupLines->push_back(line);
  });
  uint32_t mask = logCategoryMask();
  setLogCategoryEnabled(3, true);
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  bool launched = app.launch();
  setLogCategoryMask(mask);
  setCategoryLogSink(nullptr);
  gStartupLines = nullptr;
  ASSERT_TRUE(launched);
  // On the virtual clock both times are its fixed start.
  EXPECT_EQ(lines, (std::vector<std::string>{"StartupTime1: 1767225600000\n", "StartupTime2: 1767225600000\n"}));
  ASSERT_NE(app.mainWindow(), nullptr);
  ASSERT_NE(app.platformView(), nullptr);
  EXPECT_EQ(app.platformView()->orientation(), "default");
  ASSERT_NE(app.launchImageView(), nullptr) << "the standalone controller keeps the launch image";
  EXPECT_EQ(app.launchController()->view(), nullptr) << "taken from the launch screen";
  for (int i = 0; i < 60 && app.player()->framesPlayed() == 0; ++i) {
    EXPECT_NE(app.launchImageView(), nullptr) << "until the first frame";
    app.tick();
  }
  EXPECT_GT(app.player()->framesPlayed(), 0);
  EXPECT_TRUE(app.launchController()->hasLaunchCompleted());
  EXPECT_EQ(app.launchImageView(), nullptr);
  app.willTerminate();
  EXPECT_EQ(app.mainWindow(), nullptr);
}

TEST_F(HeadlessRunTest, UrlsOpenOnlyWhereAnApplicationTakesThemAndHostCommandsChangeTheStage) {
  std::string log;
  AppController app(optionsFor(bundle_), true, [&](const std::string& line) { log += line + "\n"; });
  ASSERT_TRUE(app.launch());
  HostNavigation go{" http://a.example/x y", "_blank", ""};
  app.player()->platform().navigateHost(go);
  EXPECT_NE(log.find("no application here opens  http://a.example/x y"), std::string::npos) << log;
  std::vector<std::string> opened;
  app.setUrlOpener({[](const std::string&) { return true; }, [&](const std::string& u) { opened.push_back(u); }});
  app.player()->platform().navigateHost(go);
  EXPECT_EQ(opened, std::vector<std::string>{"http://a.example/x%20y"});
  app.player()->sendHostCommand("KJCommand:allowscale", "no");
  app.player()->sendHostCommand("KJCommand:showmenu", "true");
  EXPECT_EQ(app.hostCommandEffects().scaleMode, 3);
  EXPECT_EQ(app.hostCommandEffects().showMenu, 1);
  app.player()->sendHostCommand("KJCommand:quit", "");
  EXPECT_FALSE(app.terminated()) << "quit is not the host's to handle";
}

// A page load of a file goes to the desktop's opener only when the file
// is one of the bundle's: an "app:/" page, mapped by the player, opens; a
// file elsewhere is refused with a log line.
TEST_F(HeadlessRunTest, APageOfTheBundleOpensAndAFileElsewhereDoesNot) {
  std::string log;
  AppController app(optionsFor(bundle_), true, [&](const std::string& line) { log += line + "\n"; });
  ASSERT_TRUE(app.launch());
  std::ofstream(bundle_ + "/index.html") << "<p>";
  std::vector<std::string> opened;
  app.setUrlOpener({[](const std::string&) { return true; }, [&](const std::string& u) { opened.push_back(u); }});
  const std::string bundle = std::filesystem::canonical(bundle_).string();
  UrlRecord file;
  ASSERT_TRUE(app.player()->resolveAppUrl(UrlRecord("app:/index.html"), &file));
  HostNavigation page{file.url.text(), "_blank", ""};
  app.player()->platform().navigateHost(page);
  ASSERT_EQ(opened.size(), 1u) << log;
  EXPECT_EQ(opened[0], "file://" + bundle + "/index.html");
  HostNavigation elsewhere{"file:///etc/passwd", "_blank", ""};
  app.player()->platform().navigateHost(elsewhere);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_NE(log.find("no file of the application is file:///etc/passwd: not opened"), std::string::npos) << log;
  app.willTerminate();
}

TEST_F(HeadlessRunTest, TheBundlesDescriptorNamesTheRootContentAndItsApiVersion) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  auto folderWith = [&](const std::string& name, const std::string& keys, const std::string& swfName) {
    std::string f = dir_ + "/" + name;
    mkdir(f.c_str(), 0755);
    if (!keys.empty()) std::ofstream(f + "/Info.plist") << keys;
    write(f + "/" + swfName, swf);
    return f;
  };
  write(dir_ + "/lone.swf", swf);
  struct Case {
    const char* what;
    std::string bundle;
    int32_t api;  // 0: the launch fails with `message`
    const char* message;
  };
  // The sample SWF is version 30: API 49 unless the namespace is older.
  const Case cases[] = {
      {"the sample bundle", bundle_, 49, ""},
      {"keys without a namespace: the oldest default", folderWith("plain", "CTAutoOrients = YES\n", "main.swf"), 13, ""},
      {"no key file at all", folderWith("bare", "", "main.swf"), 13, ""},
      {"a lone SWF file", dir_ + "/lone.swf", 49, ""},
      {"the content the keys name",
       folderWith("named", "CTInitialWindowContent = named/other.swf\nCTNamespaceURI = " +
                               std::string(host::kDescriptorNamespacePrefix) + "13.0\n", "other.swf"),
       37, ""},
      {"web content", folderWith("web", "CTInitialWindowContent = http://example.invalid/a.swf\n", "main.swf"), 0,
       "names web content"},
      {"an older maximum", folderWith("old", "CTMaxSWFMajorVersion = 20\n", "main.swf"), 0,
       "error 3311: the root SWF (version 30) is newer than this runtime accepts (20)"},
  };
  for (const Case& c : cases) {
    std::string log;
    AppController app(optionsFor(c.bundle), true, [&](const std::string& l) { log += l + "\n"; });
    if (c.api == 0) {
      EXPECT_FALSE(app.launch()) << c.what;
      EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
      continue;
    }
    ASSERT_TRUE(app.launch()) << c.what << ": " << log;
    EXPECT_EQ(app.apiVersion(), c.api) << c.what;
  }
  // The sample asks for landscape and carries its packaged descriptor.
  {
    AppController app(optionsFor(bundle_), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    EXPECT_TRUE(app.descriptor().wantsLandscape());
    EXPECT_NE(app.descriptor().applicationXml().find("<aspectRatio>landscape</aspectRatio>"), std::string::npos);
    ASSERT_NE(app.platformView(), nullptr);
    EXPECT_FALSE(app.platformView()->autoOrients());
  }
  // Keys that turn the stage reach the platform view.
  AppController app(optionsFor(dir_ + "/plain"), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  ASSERT_NE(app.platformView(), nullptr);
  EXPECT_TRUE(app.platformView()->autoOrients());
}

std::vector<std::string>* gStatisticsLines = nullptr;

// Frames run in the background when the descriptor's background modes name
// location while location updates run (never on this device, which has no
// geolocation source), or audio while the player plays sound, or once the content sets
// executeInBackground; the host's player writes the frame statistics line
// for requests 1 and 2.
TEST_F(HeadlessRunTest, BackgroundModesAndTheContentsFlagKeepFramesRunningAndStatisticsAreWritten) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  // Ten seconds of silence, 44.1 kHz stereo: a sound that plays through the test.
  std::vector<uint8_t> pcm(size_t(441000) * 4);
  media::SoundBlock block;
  block.format = media::format::kOutput44Stereo16;
  block.sampleCount = 441000;
  block.data = pcm.data();
  block.length = int32_t(pcm.size());
  block.complete = 1;
  struct Case {
    const char* name;
    const char* keys;
    bool sound;
    bool runs;
  } cases[] = {{"none", "", true, false},
               {"audio", "UIBackgroundModes = fetch audio\n", false, false},
               {"audio-playing", "UIBackgroundModes = fetch audio\n", true, true},
               {"location", "UIBackgroundModes = location\n", false, false},
               {"others", "UIBackgroundModes = fetch remote-notification\n", true, false}};
  for (const Case& c : cases) {
    std::string folder = dir_ + "/modes-" + c.name;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << c.keys;
    write(folder + "/main.swf", swf);
    AppController app(optionsFor(folder), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch()) << c.name;
    media::MixerChannel* sound = nullptr;
    if (c.sound) {
      sound = new media::MixerChannel(app.player(), nullptr);
      sound->retain();
      sound->block = &block;
      ASSERT_EQ(media::processAudioOutput()->addChannel(sound, 30), 1) << c.name;
    }
    EXPECT_EQ(app.player()->audioActivityCount(), c.sound ? 1 : 0) << c.name;
    EXPECT_EQ(app.keepsRunningInBackground(), c.runs) << c.name;
    EXPECT_EQ(app.player()->mayRunInBackground(), c.runs) << c.name;
    // In the background the frames go on only where the modes ask.
    for (int i = 0; i < 4; ++i) app.tick();
    app.didEnterBackground();
    const int32_t played = app.player()->framesPlayed();
    for (int i = 0; i < 8; ++i) app.tick();
    EXPECT_EQ(app.player()->framesPlayed() > played, c.runs) << c.name;
    app.didBecomeActive();
    ASSERT_NE(app.nativeApplication(), nullptr);
    app.nativeApplication()->setExecuteInBackground(true);
    EXPECT_TRUE(app.keepsRunningInBackground()) << c.name << ": the content's flag";
    if (sound) {
      media::processAudioOutput()->stopChannel(sound);
      EXPECT_EQ(app.player()->audioActivityCount(), 0) << c.name << ": a stopped sound is no activity";
      sound->release();
    }
  }

  std::vector<std::string> lines;
  gStatisticsLines = &lines;
  setCategoryLogSink([](int category, const char* line) {
    if (gStatisticsLines && category == 0) gStatisticsLines->push_back(line);
  });
  const uint32_t mask = logCategoryMask();
  setLogCategoryEnabled(0, true);
  {
    AppController app(optionsFor(bundle_), true, [](const std::string&) {});
    if (app.launch()) {
      for (int i = 0; i < 3; ++i) app.tick();
      for (int kind : {0, 1, 2, 3}) app.player()->reportStatistics(kind);
    }
  }
  setLogCategoryMask(mask);
  setCategoryLogSink(nullptr);
  gStatisticsLines = nullptr;
  ASSERT_EQ(lines.size(), 2u) << "requests 1 and 2 only";
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("ver=", 0), 0u) << line;
    EXPECT_NE(line.find(",mode=cpu,vm=3,"), std::string::npos) << line;
  }
}

// The descriptor's render mode decides the player's GL context and the engine.
TEST_F(HeadlessRunTest, TheRenderModeDecidesTheGlContextAndTheEngine) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  struct Case {
    const char* renderMode;
    int32_t engine;
    int32_t api;
  } cases[] = {{"direct", 4, 3}, {"gpu", 3, 2}, {"cpu", 1, 0}, {"auto", 1, 0}};  // the CPU engine makes no context
  for (const Case& c : cases) {
    std::string folder = dir_ + "/" + c.renderMode;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << "renderMode = " << c.renderMode << "\n";
    write(folder + "/main.swf", swf);
    std::string log;
    AppController app(optionsFor(folder), true, [&](const std::string& l) { log += l + "\n"; });
    ASSERT_TRUE(app.launch()) << c.renderMode << ": " << log;
    ASSERT_NE(app.glContexts(), nullptr);
    EXPECT_EQ(app.glContexts()->engineType(), c.engine) << c.renderMode;
    EXPECT_EQ(app.glContexts()->mainApi(), c.api) << c.renderMode;
    EXPECT_NE(log.find("rendering engine " + std::to_string(c.engine) +
                       (c.api ? " over OpenGL ES " + std::to_string(c.api) : std::string(" without OpenGL ES"))),
              std::string::npos)
        << log;
    ASSERT_NE(app.platformView(), nullptr);
    EXPECT_EQ(app.platformView()->usesHardwareRendering(), c.engine != 1) << c.renderMode;
    // The player's graphics context is the offscreen one, only for the GL engines.
    void* context = app.player()->platform().createGraphicsContext();
    EXPECT_EQ(context != nullptr, c.engine != 1) << c.renderMode;
    if (context) {
      EXPECT_EQ(app.glContexts()->offscreenWidth(), 200);
      app.player()->platform().releaseGraphicsContext();
      EXPECT_FALSE(app.glContexts()->hasOffscreen());
    }
    for (int i = 0; i < 3; ++i) app.tick();
    EXPECT_GT(app.player()->framesPlayed(), 0) << c.renderMode;
  }
}

// Rendering mode 3 draws the frames on the GPU: the sample's pictures as the
// CPU draws them, but for edge pixels (the GPU's multisampling and the CPU's
// sixteen samples a pixel cover them differently).
TEST_F(HeadlessRunTest, TheGpuRenderModeDrawsTheFramesOnTheGpu) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  Rgb shot[2];
  int index = 0;
  for (const char* mode : {"gpu", "cpu"}) {
    std::string folder = dir_ + "/" + mode;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << "renderMode = " << mode << "\n";
    write(folder + "/main.swf", swf);
    ASSERT_EQ(run({"--headless", "--frames", "6", "--screenshot-at", "6", "--data-dir", dir_ + "/out-" + mode, folder}),
              kExitOk)
        << log_;
    const bool gpu = index == 0;
    EXPECT_EQ(log_.find("rendering mode 3: the display list is drawn on the GPU") != std::string::npos, gpu) << log_;
    EXPECT_EQ(log_.find("rendering mode 3 stopped"), std::string::npos) << log_;
    shot[index++] = decodeWithNetpbm(dir_ + "/out-" + mode + "/screenshots/frame-000006.png");
  }
  ASSERT_EQ(shot[0].w, content::kSampleWidth);
  ASSERT_EQ(shot[0].h, content::kSampleHeight);
  ASSERT_EQ(shot[0].bytes.size(), shot[1].bytes.size());
  size_t far = 0;
  int worst = 0;
  for (size_t i = 0; i < shot[0].bytes.size(); i += 3) {
    int d = 0;
    for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(int(uint8_t(shot[0].bytes[i + k])) - int(uint8_t(shot[1].bytes[i + k]))));
    worst = std::max(worst, d);
    far += d > 8;
  }
  const size_t pixels = shot[0].bytes.size() / 3;
  std::printf("[ frame    ] sample in mode 3: worst %d, %.2f%% of pixels more than 8 apart\n", worst,
              100.0 * double(far) / double(pixels));
  EXPECT_LE(double(far), 0.03 * double(pixels));
  // Inside the pictures both draw the same colours.
  const int probes[][2] = {{2, 2}, {75, 55}, {240, 80}, {395, 110}, {42, 182}, {73, 213}, {370, 235}, {470, 310}};
  for (const auto& p : probes) {
    size_t i = (size_t(p[1]) * size_t(shot[0].w) + size_t(p[0])) * 3;
    EXPECT_EQ(shot[0].bytes.substr(i, 3), shot[1].bytes.substr(i, 3)) << p[0] << "," << p[1];
  }
}

// Both GPU modes hand out a copy of the frame they drew: the back buffer
// read back as a CPU surface holds what the host presented, and reading it
// leaves the next frames as they were. In mode 3 the platform player
// describes the GPU surface its renderer draws into; in the other modes it
// has none to describe.
TEST_F(HeadlessRunTest, TheGpuModesSnapshotTheirBackBufferAndModeThreeDescribesItsSurface) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  for (const char* mode : {"gpu", "direct", "cpu"}) {
    std::string folder = dir_ + "/" + mode;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << "renderMode = " << mode << "\n";
    write(folder + "/main.swf", swf);
    AppController app(optionsFor(folder), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch()) << mode;
    for (int i = 0; i < 6; ++i) app.tick();
    const std::string m = mode;
    GpuSurfaceDescription d;
    d.pixelWidth = -1;
    if (m == "cpu") {
      EXPECT_FALSE(app.describeGpuSurface(d));
      EXPECT_EQ(d.pixelWidth, -1) << "left alone";
      continue;
    }
    host::StageGlDisplay* display = m == "gpu" ? static_cast<host::StageGlDisplay*>(app.gpuDisplay())
                                               : static_cast<host::StageGlDisplay*>(app.directDisplay());
    ASSERT_NE(display, nullptr) << mode;
    ASSERT_NE(display->displayContext(), nullptr) << mode;
    const StageSurface& shown = app.surface();
    auto compare = [&](const char* when) {
      std::unique_ptr<bitmap::BitmapSurface> copy = display->displayContext()->snapshotBackingSurface(nullptr);
      ASSERT_NE(copy, nullptr) << mode << " " << when;
      ASSERT_EQ(copy->width(), shown.width()) << mode;
      ASSERT_EQ(copy->height(), shown.height()) << mode;
      EXPECT_EQ(copy->format(), bitmap::kFormatPremultiplied);
      EXPECT_EQ(copy->flags(), 0x100u);
      ASSERT_TRUE(copy->lock(nullptr));
      int64_t differ = 0;
      for (int32_t y = 0; y < shown.height(); ++y)
        for (int32_t x = 0; x < shown.width(); ++x) differ += copy->row32(y)[x] != shown.pixel(x, y);
      copy->unlock(true);
      EXPECT_EQ(differ, 0) << mode << " " << when << ": pixels unlike the presented frame";
    };
    compare("after six frames");
    for (int i = 0; i < 3; ++i) app.tick();
    EXPECT_TRUE(display->lastError().empty()) << mode << ": " << display->lastError();
    compare("three frames later");
    if (m == "direct") {
      EXPECT_FALSE(app.describeGpuSurface(d)) << "no GPU renderer draws in mode 4";
      continue;
    }
    ASSERT_TRUE(app.describeGpuSurface(d));
    EXPECT_EQ(d.nativeHandle, 0u);
    EXPECT_NE(d.platformView, nullptr);
    EXPECT_EQ(d.pixelWidth, shown.width());
    EXPECT_EQ(d.pixelHeight, shown.height());
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.redBits + d.greenBits + d.blueBits + d.alphaBits, 32);
    EXPECT_EQ(d.cleared, 0);
    ASSERT_NE(app.glContexts(), nullptr);
    EXPECT_EQ(app.glContexts()->displayContextMode(), 2);
    for (uint8_t flag : d.modeFlags) EXPECT_EQ(flag, 1);
  }
}

// Rendering mode 4 composes the CPU's frames on the GPU: the sample's
// frame uploaded and drawn whole is the CPU's, pixel for pixel.
TEST_F(HeadlessRunTest, TheDirectRenderModeComposesTheCpusFramesOnTheGpu) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  Rgb shot[2];
  int index = 0;
  for (const char* mode : {"direct", "cpu"}) {
    std::string folder = dir_ + "/" + mode;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << "renderMode = " << mode << "\n";
    write(folder + "/main.swf", swf);
    ASSERT_EQ(run({"--headless", "--frames", "6", "--screenshot-at", "6", "--data-dir", dir_ + "/out-" + mode, folder}),
              kExitOk)
        << log_;
    const bool direct = index == 0;
    EXPECT_EQ(log_.find("rendering mode 4: the stage is composed and presented on the GPU") != std::string::npos,
              direct)
        << log_;
    EXPECT_EQ(log_.find("rendering mode 4 stopped"), std::string::npos) << log_;
    shot[index++] = decodeWithNetpbm(dir_ + "/out-" + mode + "/screenshots/frame-000006.png");
  }
  ASSERT_EQ(shot[0].w, content::kSampleWidth);
  ASSERT_EQ(shot[0].bytes.size(), shot[1].bytes.size());
  int worst = 0;
  for (size_t i = 0; i < shot[0].bytes.size(); ++i)
    worst = std::max(worst, std::abs(int(uint8_t(shot[0].bytes[i])) - int(uint8_t(shot[1].bytes[i]))));
  std::printf("[ frame    ] sample in mode 4: worst channel difference %d\n", worst);
  EXPECT_EQ(worst, 0);
}

// A mode-3 frame after a press on the sample's button draws, reads back
// and copies only the changed area, and what the surface shows then is
// what a whole frame of the same stage draws.
TEST_F(HeadlessRunTest, GpuFramesDrawAndReadOnlyTheChangedArea) {
  std::string folder = dir_ + "/gpu";
  mkdir(folder.c_str(), 0755);
  std::ofstream(folder + "/Info.plist") << "renderMode = gpu\n";
  write(folder + "/main.swf", content::buildSampleSwf(false));
  AppController app(optionsFor(folder), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  app.tick();
  host::GpuStageDisplay* gpu = app.gpuDisplay();
  if (!gpu) GTEST_SKIP() << "no OpenGL ES 2 context here";
  const int32_t w = app.surface().width(), h = app.surface().height();
  const SRECT all{0, w, 0, h};
  ASSERT_EQ(gpu->framesDrawn(), 1);
  EXPECT_EQ(gpu->lastArea(), all);
  for (int i = 0; i < 5; ++i) app.tick();
  const int64_t frames = gpu->framesDrawn(), read = gpu->pixelsRead();
  const int x = content::kButtonX + content::kButtonW / 2, y = content::kButtonY + content::kButtonH / 2;
  app.pointerDown(float(x), float(y));
  app.tick();
  app.tick();
  ASSERT_GT(gpu->framesDrawn(), frames);
  const SRECT area = gpu->lastArea();
  ASSERT_TRUE(rect::hasArea(area));
  // About the button: far less than the stage.
  EXPECT_LT(rect::area(area) * 4, rect::area(all)) << area.xmin << "," << area.ymin << " " << area.xmax << "," << area.ymax;
  EXPECT_LE(area.xmin, content::kButtonX);
  EXPECT_GE(area.xmax, content::kButtonX + content::kButtonW);
  EXPECT_LT(gpu->pixelsRead() - read, rect::area(all));
  EXPECT_EQ(app.surface().pixel(x, y) & 0xFFFFFF, 0xF07820u);
  const std::vector<uint32_t> kept(app.surface().pixels(), app.surface().pixels() + size_t(w) * size_t(h));
  // The drawable itself holds that frame, outside the area too (read whole).
  {
    host::MainContextScope current(app.glContexts());
    ASSERT_TRUE(eagl::presentRenderbuffer(gpu->stageLayer()));
  }
  const std::vector<uint32_t>& whole = gpu->stageLayer()->presentedFrame();
  ASSERT_EQ(whole.size(), kept.size());
  size_t lost = 0;
  for (size_t i = 0; i < kept.size(); ++i) lost += whole[i] != kept[i];
  EXPECT_EQ(lost, 0u) << "the drawable kept the last frame";
  gpu->invalidate();
  app.tick();
  EXPECT_EQ(gpu->lastArea(), all);
  size_t differ = 0;
  for (size_t i = 0; i < kept.size(); ++i) differ += kept[i] != app.surface().pixels()[i];
  EXPECT_EQ(differ, 0u);
}

// A mode-4 frame after a press on the sample's button composes, reads back
// and copies only the area the CPU painted, and each frame shows what the
// same run draws in mode 1; the drawable holds the whole frame. So too on
// a GL whose textures are at most 64 on a side, lowered mid-run: the next
// painted frame finds its back buffer made again in tiles, uploads the
// whole raster into it and composes whole; the frames after that upload
// and compose the painted area alone, across tiles.
TEST_F(HeadlessRunTest, DirectFramesComposeAndReadOnlyThePaintedArea) {
  std::string folders[2] = {dir_ + "/direct", dir_ + "/cpu"};
  const char* modes[2] = {"direct", "cpu"};
  for (int i = 0; i < 2; ++i) {
    mkdir(folders[i].c_str(), 0755);
    std::ofstream(folders[i] + "/Info.plist") << "renderMode = " << modes[i] << "\n";
    write(folders[i] + "/main.swf", content::buildSampleSwf(false));
  }
  for (const int32_t limit : {0, 64}) {
    SCOPED_TRACE(limit ? "textures of 64" : "textures as large as the GL takes");
    AppController app(optionsFor(folders[0]), true, [](const std::string&) {});
    AppController cpu(optionsFor(folders[1]), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(cpu.launch());
    host::DirectStageDisplay* direct = app.directDisplay();
    if (!direct) GTEST_SKIP() << "no OpenGL ES 2 context here";
    const int32_t w = app.surface().width(), h = app.surface().height();
    const SRECT all{0, w, 0, h};
    auto differing = [&] {
      size_t n = 0;
      for (size_t i = 0; i < size_t(w) * size_t(h); ++i) n += app.surface().pixels()[i] != cpu.surface().pixels()[i];
      return n;
    };
    auto tick = [&] {
      app.tick();
      cpu.tick();
    };
    tick();
    EXPECT_EQ(direct->lastArea(), all);
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(differing(), 0u);
    if (limit) direct->limitTextureSize(limit);
    const int x = content::kButtonX + content::kButtonW / 2, y = content::kButtonY + content::kButtonH / 2;
    // The press, then the release: each paints the button alone.
    for (const bool press : {true, false}) {
      SCOPED_TRACE(press ? "pressed" : "released");
      const int64_t frames = direct->framesDrawn(), read = direct->pixelsRead();
      if (press) {
        app.pointerDown(float(x), float(y));
        cpu.pointerDown(float(x), float(y));
      } else {
        app.pointerUp(float(x), float(y));
        cpu.pointerUp(float(x), float(y));
      }
      for (int i = 0; i < 2; ++i) {
        tick();
        EXPECT_EQ(differing(), 0u) << "tick " << i;
      }
      ASSERT_GT(direct->framesDrawn(), frames);
      EXPECT_EQ(app.surface().pixel(x, y) & 0xFFFFFF, press ? 0xF07820u : 0x5A86F0u);
      const SRECT area = direct->lastArea();
      if (limit && press) {
        EXPECT_EQ(area, all) << "a back buffer made again composes whole";
        EXPECT_EQ(direct->direct()->backBuffer()->tiles().size(), size_t((w + 63) / 64) * size_t((h + 63) / 64));
        continue;
      }
      ASSERT_TRUE(rect::hasArea(area));
      EXPECT_LT(rect::area(area) * 4, rect::area(all))
          << area.xmin << "," << area.ymin << " " << area.xmax << "," << area.ymax;
      EXPECT_LE(area.xmin, content::kButtonX);
      EXPECT_GE(area.xmax, content::kButtonX + content::kButtonW);
      EXPECT_LT(direct->pixelsRead() - read, rect::area(all));
    }
    // Read whole, the drawable holds the frame outside the area too.
    {
      host::MainContextScope current(app.glContexts());
      ASSERT_TRUE(eagl::presentRenderbuffer(direct->stageLayer()));
    }
    const std::vector<uint32_t>& whole = direct->stageLayer()->presentedFrame();
    ASSERT_EQ(whole.size(), size_t(w) * size_t(h));
    size_t lost = 0;
    for (size_t i = 0; i < whole.size(); ++i) lost += whole[i] != app.surface().pixels()[i];
    EXPECT_EQ(lost, 0u) << "the drawable kept the last frame";
  }
}

// A stage video shows under the display list in every mode: a picture the
// test delivers to the plane's surface shows beneath an opaque and a
// translucent rectangle. In the GPU modes the plane's surface is the GL
// display's and the frame is the CPU's within two levels a channel (the
// GPU's shaders centre chroma on 0.5, the CPU on 128/255).
TEST_F(HeadlessRunTest, AStageVideoShowsUnderTheDisplayListInTheGpuModesAsOnTheCpu) {
  const test::StageVideoScene scene;
  constexpr int32_t kW = test::StageVideoScene::kW, kH = test::StageVideoScene::kH;
  // On a GL whose textures are at most 64 on a side the 96 x 64 picture
  // cannot be one: mode 4 hands the video to the CPU, mode 3 (whose frame
  // has no CPU part) the whole stage, each with its log line; the frame is
  // then the CPU's exactly.
  const std::string tooLarge = "a stage video's picture of 96 x 64 is larger than the OpenGL ES textures (64)";
  struct Mode {
    const char* name;
    int32_t surfaceKind;  // of the plane's surface, first and last
    int32_t textureLimit;
    int32_t lastKind;
    std::string line;  // logged when the picture goes to the CPU
  } modes[] = {{"cpu", VideoSurface::kSoftwareKind, 0, VideoSurface::kSoftwareKind, ""},
               {"gpu", VideoSurface::kGpuKind, 0, VideoSurface::kGpuKind, ""},
               {"direct", VideoSurface::kGpuKind, 0, VideoSurface::kGpuKind, ""},
               {"gpu", VideoSurface::kGpuKind, 64, VideoSurface::kSoftwareKind,
                "rendering mode 3 stopped (" + tooLarge + "): rendering on the CPU"},
               {"direct", VideoSurface::kGpuKind, 64, VideoSurface::kSoftwareKind,
                "rendering mode 4: " + tooLarge + ": the CPU draws it"}};
  std::vector<uint32_t> frames[std::size(modes)];
  for (size_t m = 0; m < std::size(modes); ++m) {
    const std::string name = modes[m].name;
    const int32_t limit = modes[m].textureLimit;
    SCOPED_TRACE(name + (limit ? " with textures of 64" : ""));
    const std::string folder = dir_ + "/" + name + std::to_string(limit);
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << "renderMode = " << name << "\n";
    write(folder + "/main.swf", scene.swf());
    std::string log;
    AppController app(optionsFor(folder), true, [&](const std::string& line) { log += line + "\n"; });
    ASSERT_TRUE(app.launch()) << name << ": " << log;
    if (name == "gpu" && !app.gpuDisplay()) GTEST_SKIP() << "no OpenGL ES 2 context here";
    if (limit) {
      host::StageGlDisplay* gl = name == "gpu" ? static_cast<host::StageGlDisplay*>(app.gpuDisplay())
                                               : static_cast<host::StageGlDisplay*>(app.directDisplay());
      ASSERT_NE(gl, nullptr);
      gl->limitTextureSize(limit);
    }
    ASSERT_EQ(app.surface().width(), kW);
    ASSERT_EQ(app.surface().height(), kH);
    app.tick();
    video::StageVideoObject* v = scene.show(app);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->planeSurface()->surfaceKind(), modes[m].surfaceKind) << name;
    for (int i = 0; i < 4; ++i) app.tick();
    if (modes[m].line.empty())
      EXPECT_EQ(log.find("stopped"), std::string::npos) << name << ": " << log;
    else
      EXPECT_NE(log.find(modes[m].line), std::string::npos) << log;
    EXPECT_EQ(v->planeSurface()->surfaceKind(), modes[m].lastKind) << name;
    frames[m] = test::frameOf(app);
  }
  auto at = [&](size_t m, int32_t x, int32_t y) { return frames[m][size_t(y) * kW + size_t(x)] & 0xFFFFFFu; };
  // On the CPU: the background outside, the red over the video, the picture where nothing covers it.
  EXPECT_EQ(at(0, 5, 100), 0x285078u);
  EXPECT_EQ(at(0, 30, 30), 0xDC1E1Eu);
  EXPECT_NE(at(0, 100, 30), 0x285078u) << "the picture shows";
  EXPECT_NE(at(0, 100, 30), at(0, 60, 30)) << "the picture is not one colour";
  for (size_t m = 1; m < std::size(modes); ++m) {
    int32_t wx, wy;
    const int worst = test::worstChannelDifference(frames[0], frames[m], kW, wx, wy);
    const int32_t limit = modes[m].textureLimit;
    std::printf("[ frame    ] stage video in mode %s%s: worst channel difference %d at %d,%d\n", modes[m].name,
                limit ? " with textures of 64" : "", worst, wx, wy);
    EXPECT_LE(worst, limit ? 0 : 2) << modes[m].name << " " << limit << " at " << wx << "," << wy;
    EXPECT_FALSE(rastertest::writeSideBySidePng(frames[0], frames[m], kW, kH,
                                                std::string("host_stage_video_") + modes[m].name +
                                                    (limit ? "_textures_64" : ""))
                     .empty());
  }
}

// A stage video keeps showing its picture when the GL display changes under
// it: after a resize (the display context is made anew at the new size, and
// the plane's GL surface goes over to it) and after a resize the GL cannot
// take (wider than its largest drawable: the display falls back to the CPU,
// which takes the picture over in a CPU surface). Each frame is the CPU
// run's at the same size within two levels a channel.
TEST_F(HeadlessRunTest, AStageVideoKeepsShowingAfterAResizeAndAFallBackToTheCpu) {
  const test::StageVideoScene scene;
  constexpr int32_t kW2 = 200, kH2 = 150;
  int32_t tooWide = 0;
  struct Mode {
    const char* name;
    int32_t surfaceKind;  // of the plane's surface after the resize
    const char* stopped;  // the fall-back's log line
  } modes[] = {{"cpu", VideoSurface::kSoftwareKind, nullptr},
               {"gpu", VideoSurface::kGpuKind, "rendering mode 3 stopped"},
               {"direct", VideoSurface::kGpuKind, "rendering mode 4 stopped"}};
  std::vector<uint32_t> resized[3], fallen[3];
  for (size_t m = 0; m < std::size(modes); ++m) {
    const std::string name = modes[m].name;
    const std::string folder = dir_ + "/" + name;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << "renderMode = " << name << "\n";
    write(folder + "/main.swf", scene.swf());
    std::string log;
    AppController app(optionsFor(folder), true, [&](const std::string& line) { log += line + "\n"; });
    ASSERT_TRUE(app.launch()) << name << ": " << log;
    if (m == 1) {
      if (!app.gpuDisplay()) GTEST_SKIP() << "no OpenGL ES 2 context here";
#ifndef QZ_HAVE_GLES2
      GTEST_SKIP() << "built without OpenGL ES";
#else
      // Wider than any drawable or texture the GL makes.
      host::MainContextScope current(app.glContexts());
      ASSERT_TRUE(current.current());
      GLint renderbuffer = 0, texture = 0;
      glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
      tooWide = std::max(renderbuffer, texture) + 64;
      if (tooWide > 40000) GTEST_SKIP() << "the GL takes drawables " << tooWide - 64 << " wide";
#endif
    }
    app.tick();
    video::StageVideoObject* v = scene.show(app, true);
    ASSERT_NE(v, nullptr) << name;
    VideoSurface* surface = v->planeSurface();
    for (int i = 0; i < 3; ++i) app.tick();
    app.viewBoundsChanged(kW2, kH2);
    for (int i = 0; i < 4; ++i) app.tick();
    ASSERT_EQ(app.surface().width(), kW2);
    EXPECT_EQ(v->planeSurface(), surface) << name << ": the same surface shows the video";
    EXPECT_EQ(v->planeSurface()->surfaceKind(), modes[m].surfaceKind) << name;
    EXPECT_EQ(log.find("stopped"), std::string::npos) << name << ": " << log;
    resized[m] = test::frameOf(app);
    if (m == 0) continue;  // the CPU's frames at the wide size come with the GPU runs'
    app.viewBoundsChanged(tooWide, kH2);
    for (int i = 0; i < 4; ++i) app.tick();
    ASSERT_EQ(app.surface().width(), tooWide);
    EXPECT_NE(log.find(modes[m].stopped), std::string::npos) << name << ": " << log;
    ASSERT_NE(v->planeSurface(), nullptr);
    EXPECT_EQ(v->planeSurface()->surfaceKind(), VideoSurface::kSoftwareKind) << name << ": the CPU's surface now";
    EXPECT_EQ(v->surface(), v->planeSurface()) << name;
    EXPECT_EQ(v->planeSurface()->width(), test::StageVideoScene::kVw) << name << ": with the picture";
    fallen[m] = test::frameOf(app);
  }
  {
    // The CPU at the wide size.
    const std::string folder = dir_ + "/cpu";
    AppController app(optionsFor(folder), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    app.tick();
    ASSERT_NE(scene.show(app, true), nullptr);
    for (int i = 0; i < 3; ++i) app.tick();
    app.viewBoundsChanged(tooWide, kH2);
    for (int i = 0; i < 4; ++i) app.tick();
    fallen[0] = test::frameOf(app);
  }
  // The CPU's resized frame: the stage at its own size, the picture in it.
  auto at = [&](int32_t x, int32_t y) { return resized[0][size_t(y) * kW2 + size_t(x)] & 0xFFFFFFu; };
  EXPECT_EQ(at(30, 30), 0xDC1E1Eu);
  EXPECT_NE(at(100, 30), 0x285078u) << "the picture shows";
  EXPECT_NE(at(100, 30), at(60, 30)) << "the picture is not one colour";
  EXPECT_EQ(at(kW2 - 5, kH2 - 5), 0x285078u) << "the background beyond the stage";
  for (size_t m = 1; m < std::size(modes); ++m) {
    int32_t wx, wy;
    int worst = test::worstChannelDifference(resized[0], resized[m], kW2, wx, wy);
    std::printf("[ frame    ] stage video in mode %s after a resize: worst channel difference %d at %d,%d\n",
                modes[m].name, worst, wx, wy);
    EXPECT_LE(worst, 2) << modes[m].name << " resized, at " << wx << "," << wy;
    EXPECT_FALSE(rastertest::writeSideBySidePng(resized[0], resized[m], kW2, kH2,
                                                std::string("host_stage_video_resized_") + modes[m].name)
                     .empty());
    worst = test::worstChannelDifference(fallen[0], fallen[m], tooWide, wx, wy);
    std::printf("[ frame    ] stage video in mode %s after the fall-back: worst channel difference %d at %d,%d\n",
                modes[m].name, worst, wx, wy);
    EXPECT_EQ(worst, 0) << modes[m].name << " fallen back, at " << wx << "," << wy;
    // The stage's part of the wide frame, for a look.
    std::vector<uint32_t> cpuPart, gpuPart;
    for (int32_t y = 0; y < kH2; ++y)
      for (int32_t x = 0; x < kW2; ++x) {
        cpuPart.push_back(fallen[0][size_t(y) * size_t(tooWide) + size_t(x)]);
        gpuPart.push_back(fallen[m][size_t(y) * size_t(tooWide) + size_t(x)]);
      }
    EXPECT_FALSE(rastertest::writeSideBySidePng(cpuPart, gpuPart, kW2, kH2,
                                                std::string("host_stage_video_fallen_back_") + modes[m].name)
                     .empty());
  }
}

// In full screen with a full-screen source rectangle the stage lays the
// rectangle out from its corner: at the view's origin for the CPU's present
// (mode 1) and the direct display's (mode 4), which scale that part into the
// fitted middle of the screen with black bars either side; straight onto the
// fitted part through its matrix in mode 3, which draws the display list
// itself and paints the bars over it. A video placed at a stage point shows
// where the stage's picture of that point is, in every mode: for a rectangle
// at the stage's origin, for one whose corner is not (the stage's matrix
// takes the corner off the plane's place, and the surfaces of modes 1 and 4,
// handed the rectangle, carry that place into the fitted part; mode 3's
// follow its matrix), and for one larger than the screen, which the screen
// surface of modes 1 and 4 grows to hold whole (the video lies beyond the
// screen's size there).
TEST_F(HeadlessRunTest, AStageVideoInFullScreenWithASourceRectangleStaysWhereTheStageShowsIt) {
  const test::StageVideoScene scene;
  using S = test::StageVideoScene;
  // The last run is mode 4 on a GL whose textures are at most 64 on a
  // side: its back buffer goes in tiles, and the video, larger than that,
  // goes to the CPU.
  const char* modes[] = {"cpu", "gpu", "direct", "direct"};
  const int32_t textureLimits[] = {0, 0, 0, 64};
  constexpr uint32_t kRed = 0xDC1E1Eu, kBackground = 0x285078u;
  const SRECT sceneVideo{S::kVx, S::kVx + S::kVw, S::kVy, S::kVy + S::kVh};
  struct Case {
    const char* name;
    SRECT source, fitted;  // the rectangle, and where it shows in the 160 x 120 screen
    SRECT video;           // the plane's viewport, stage pixels
  } cases[] = {
      {"origin", {0, 80, 0, 90}, {26, 133, 0, S::kH}, sceneVideo},
      {"corner", {12, 92, 8, 98}, {26, 133, 0, S::kH}, sceneVideo},
      // Scaled by 8/15: no screen pixel's centre falls on a stage pixel's
      // edge near the shapes, so nearest sampling is the same on both sides.
      {"larger", {0, 300, 0, 200}, {0, S::kW, 6, 113}, {190, 286, 110, 174}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const SRECT &source = k.source, &fitted = k.fitted, &video = k.video;
    // Where the stage's point x (y) is shown.
    const double kx = double(fitted.xmax - fitted.xmin) / (source.xmax - source.xmin);
    const double ky = double(fitted.ymax - fitted.ymin) / (source.ymax - source.ymin);
    auto screenX = [&](double x) { return fitted.xmin + (x - source.xmin) * kx; };
    auto screenY = [&](double y) { return fitted.ymin + (y - source.ymin) * ky; };
    std::vector<uint32_t> frames[4], framesAfter[4];
    bool ran[4] = {};
    for (size_t m = 0; m < std::size(modes); ++m) {
      const std::string name = modes[m];
      const int32_t limit = textureLimits[m];
      const std::string folder = dir_ + "/fs_" + k.name + "_" + name + std::to_string(limit);
      mkdir(folder.c_str(), 0755);
      std::ofstream(folder + "/Info.plist") << "renderMode = " << name << "\n";
      write(folder + "/main.swf", scene.swf());
      std::string log;
      AppController app(optionsFor(folder), true, [&](const std::string& line) { log += line + "\n"; });
      ASSERT_TRUE(app.launch()) << name << ": " << log;
      if (name == "gpu" && !app.gpuDisplay()) continue;
      if (limit && !app.directDisplay()) continue;
      if (limit) app.directDisplay()->limitTextureSize(limit);
      for (int i = 0; i < 12 && !app.platformView(); ++i) app.tick();
      ASSERT_NE(app.platformView(), nullptr) << name;
      Player::SourceRect r;
      r.xmin = source.xmin, r.xmax = source.xmax, r.ymin = source.ymin, r.ymax = source.ymax;
      app.player()->setFullScreenSourceRect(r);
      app.platformView()->setFullScreen(true, false);
      ASSERT_TRUE(app.mainStage()->displayContext().isFullScreen()) << name;
      app.tick();
      video::StageVideoObject* v = scene.show(app, false, &video);
      ASSERT_NE(v, nullptr) << name;
      for (int i = 0; i < 4; ++i) app.tick();
      const VideoDisplayState d = app.mainStage()->displayContext().videoDisplayState();
      EXPECT_TRUE(d.fullScreen) << name;
      EXPECT_EQ(d.area, (SRECT{0, S::kW, 0, S::kH})) << name;
      EXPECT_EQ(d.stageRenderer, name == "gpu") << name;
      if (name != "gpu")
        EXPECT_EQ(d.fullScreenSource, source) << name << ": handed on once the present scales it";
      else
        EXPECT_TRUE(isEmptyRect(d.fullScreenSource)) << name << ": its matrix places the planes";
      // The screen surface holds the rectangle, and the screen at least.
      if (DisplaySurface* surface = app.mainStage()->displayContext().surface(); surface && name != "gpu") {
        const CpuBitmapSurface* screen = surface->screenSurface();
        ASSERT_NE(screen, nullptr) << name;
        EXPECT_EQ(screen->width(), std::max(S::kW, source.xmax - source.xmin)) << name;
        EXPECT_EQ(screen->height(), std::max(S::kH, source.ymax - source.ymin)) << name;
      }
      // The plane lies on the stage's picture of the video, within the
      // fit's rounding, cut at the view's edge.
      const VideoGeometry g = v->planeSurface()->geometry();
      EXPECT_TRUE(g.visible) << name;
      EXPECT_NEAR(g.viewport.xmin, screenX(video.xmin), 1) << name;
      EXPECT_NEAR(g.viewport.xmax, std::min<double>(screenX(video.xmax), S::kW), 1) << name;
      EXPECT_NEAR(g.viewport.ymin, screenY(video.ymin), 1) << name;
      EXPECT_NEAR(g.viewport.ymax, std::min<double>(screenY(video.ymax), S::kH), 1) << name;
      frames[m] = test::frameOf(app);
      ran[m] = true;
      // Out of full screen the stage shows 1:1 again, on a screen of the view's size.
      app.platformView()->setFullScreen(false, false);
      for (int i = 0; i < 3; ++i) app.tick();
      if (DisplaySurface* surface = app.mainStage()->displayContext().surface(); surface && name != "gpu") {
        ASSERT_NE(surface->screenSurface(), nullptr) << name;
        EXPECT_EQ(surface->screenSurface()->width(), S::kW) << name;
        EXPECT_EQ(surface->screenSurface()->height(), S::kH) << name;
      }
      const std::vector<uint32_t> after = test::frameOf(app);
      framesAfter[m] = after;
      if (limit) {
        EXPECT_NE(log.find("rendering mode 4: a stage video's picture of 96 x 64 is larger than the OpenGL ES textures "
                           "(64): the CPU draws it"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("rendering mode 4 stopped"), std::string::npos) << log;
        EXPECT_GT(app.directDisplay()->framesDrawn(), 0);
        EXPECT_GT(app.directDisplay()->direct()->backBuffer()->tiles().size(), 1u);
      }
      EXPECT_EQ(after[size_t(15) * S::kW + 15] & 0xFFFFFFu, kRed) << name << " out of full screen";
      EXPECT_EQ(after[0] & 0xFFFFFFu, kBackground) << name << " out of full screen";
      EXPECT_EQ(after[size_t(S::kH - 1) * S::kW + S::kW - 1] & 0xFFFFFFu, kBackground) << name << " out of full screen";
    }
    // Each frame: black bars, and the stage's part scaled into the middle.
    for (size_t m = 0; m < std::size(modes); ++m) {
      if (!ran[m]) continue;
      const std::string name = modes[m];
      const std::vector<uint32_t>& f = frames[m];
      auto at = [&](double x, double y) { return f[size_t(y) * S::kW + size_t(x)] & 0xFFFFFFu; };
      int64_t lit = 0;
      int32_t litX = -1, litY = -1;
      for (int32_t y = 0; y < S::kH; ++y)
        for (int32_t x = 0; x < S::kW; ++x) {
          if (x >= fitted.xmin && x < fitted.xmax && y >= fitted.ymin && y < fitted.ymax) continue;
          if (f[size_t(y) * S::kW + size_t(x)] == 0xFF000000u) continue;
          if (lit++ == 0) litX = x, litY = y;
        }
      EXPECT_EQ(lit, 0) << name << ": the bars are black, first not at " << litX << "," << litY;
      EXPECT_EQ(at(screenX(15), screenY(15)), kRed) << name << ": the red rectangle (stage 10..50, 10..40)";
      EXPECT_EQ(at(screenX(source.xmin + 2), screenY(source.ymin + 1)), kBackground) << name;
      EXPECT_EQ(at(screenX(source.xmin + 3), screenY(88)), kBackground) << name;
      // The picture fills its place, not one colour, from where the stage
      // puts it.
      const double px = video.xmin + 40, py = video.ymin + 40;
      const uint32_t p = at(screenX(px), screenY(py)), q = at(screenX(px + 15), screenY(py + 10));
      EXPECT_NE(p, kBackground) << name;
      EXPECT_NE(p, q) << name;
      EXPECT_EQ(at(int(screenX(video.xmin)) - 1, screenY(py)), kBackground) << name << ": left of the picture";
      EXPECT_NE(at(int(screenX(video.xmin)) + 2, screenY(py)), kBackground) << name << ": the picture's left edge";
      EXPECT_EQ(at(screenX(px), int(screenY(video.ymin)) - 1), kBackground) << name << ": above the picture";
      EXPECT_NE(at(screenX(px), int(screenY(video.ymin)) + 2), kBackground) << name << ": the picture's top edge";
      // The red rectangle ends where the stage ends it: at stage x 50 and y 40.
      EXPECT_EQ(at(int(screenX(50)) - 1, screenY(30)), kRed) << name;
      EXPECT_NE(at(int(screenX(50)) + 2, screenY(30)), kRed) << name;
      EXPECT_EQ(at(screenX(30), int(screenY(40)) - 1), kRed) << name;
      EXPECT_NE(at(screenX(30), int(screenY(40)) + 2), kRed) << name;
    }
    const std::vector<uint32_t>& cpu = frames[0];
    if (ran[2]) {
      EXPECT_FALSE(rastertest::writeSideBySidePng(cpu, frames[2], S::kW, S::kH,
                                                  std::string("host_full_screen_source_cpu_direct_") + k.name)
                       .empty());
      // Mode 4 draws the picture once, scaled from the plane, where the CPU
      // scales the stage's 1:1 drawing of it: the ramps' sharp steps differ.
      // Outside the picture the frames agree; inside, its mean colour does.
      const SRECT picture{int32_t(screenX(video.xmin)) - 1, std::min(int32_t(screenX(video.xmax)) + 2, fitted.xmax),
                          int32_t(screenY(video.ymin)) - 1, std::min(int32_t(screenY(video.ymax)) + 2, fitted.ymax)};
      int worst = 0, wx = 0, wy = 0;
      double mean[2][3] = {};
      int64_t inside = 0;
      for (int32_t y = 0; y < S::kH; ++y)
        for (int32_t x = 0; x < S::kW; ++x) {
          const uint32_t a = cpu[size_t(y) * S::kW + size_t(x)], b = frames[2][size_t(y) * S::kW + size_t(x)];
          const bool in = x >= picture.xmin && x < picture.xmax && y >= picture.ymin && y < picture.ymax;
          inside += in;
          for (int c = 0; c < 3; ++c) {
            const int ca = int(a >> (8 * c) & 255), cb = int(b >> (8 * c) & 255);
            if (in) {
              mean[0][c] += ca, mean[1][c] += cb;
            } else if (std::abs(ca - cb) > worst) {
              worst = std::abs(ca - cb), wx = x, wy = y;
            }
          }
        }
      std::printf("[ frame    ] full screen through a source rectangle (%s), mode 4: worst channel difference %d "
                  "at %d,%d outside the picture\n", k.name, worst, wx, wy);
      EXPECT_LE(worst, 8) << "direct at " << wx << "," << wy;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[0][c] / double(inside), mean[1][c] / double(inside), 12) << c;
    }
    // In tiles, with the video on the CPU, mode 4 is mode 1 everywhere, in
    // full screen and out of it.
    if (ran[3]) {
      EXPECT_FALSE(rastertest::writeSideBySidePng(cpu, frames[3], S::kW, S::kH,
                                                  std::string("host_full_screen_source_cpu_direct_tiles_") + k.name)
                       .empty());
      EXPECT_FALSE(rastertest::writeSideBySidePng(framesAfter[0], framesAfter[3], S::kW, S::kH,
                                                  std::string("host_after_full_screen_cpu_direct_tiles_") + k.name)
                       .empty());
      int wx = 0, wy = 0;
      const int worst = test::worstChannelDifference(cpu, frames[3], S::kW, wx, wy);
      std::printf("[ frame    ] full screen through a source rectangle (%s), mode 4 in tiles of 64: worst channel "
                  "difference %d at %d,%d\n", k.name, worst, wx, wy);
      EXPECT_EQ(worst, 0) << "direct in tiles at " << wx << "," << wy;
      const int worstAfter = test::worstChannelDifference(framesAfter[0], framesAfter[3], S::kW, wx, wy);
      EXPECT_EQ(worstAfter, 0) << "direct in tiles out of full screen, at " << wx << "," << wy;
    }
    if (ran[1]) {
      EXPECT_FALSE(rastertest::writeSideBySidePng(cpu, frames[1], S::kW, S::kH,
                                                  std::string("host_full_screen_source_cpu_gpu_") + k.name)
                       .empty());
    }
  }
}

// The application object of script exists from the launch, with the bundle's
// identity and descriptor, and hears the lifecycle: the launch invoke,
// deactivation and activation, suspension, the exit sequence.
TEST_F(HeadlessRunTest, TheApplicationObjectHearsTheLifecycleAndMayEndTheRun) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  ASSERT_NE(app.nativeApplication(), nullptr);
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptValue appObject = objectToValue(app.nativeApplication());
  for (int i = 0; i < 2; ++i) app.tick();
  test::inPlayer(*app.player(), [&] {
    DisplayObject* root = DisplayObject::ofNode(app.mainStage()->rootNode());
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    EXPECT_EQ(app.nativeApplication()->toplevel(), root->toplevel()) << "the root content's own classes";
    // Content of the root finds the same object.
    ClassClosure* cls = calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_NativeApplication));
    EXPECT_EQ(calls.get(objectToValue(cls), "nativeApplication"), appObject);
    EXPECT_EQ(calls.text(calls.get(appObject, "applicationID")), app.descriptor().appID());
    std::string xml = calls.text(calls.call(calls.get(appObject, "applicationDescriptor"), "toXMLString"));
    EXPECT_NE(xml.find("<aspectRatio>landscape</aspectRatio>"), std::string::npos) << xml;
    ScriptValue l = calls.listener([&](ScriptValue e) {
      std::string type = calls.text(calls.get(e, "type"));
      if (type == "invoke") type += " " + calls.text(calls.get(e, "reason"));
      heard.push_back(type);
    });
    for (const char* type : {"invoke", "activate", "deactivate", "suspend", "exiting"}) {
      calls.call(appObject, "addEventListener", {calls.s(type), l});
    }
  });
  // The launch's invoke is heard by the late listener from its replay, at
  // the timers' next turn.
  for (int i = 0; i < 3; ++i) app.tick();
  EXPECT_EQ(heard, std::vector<std::string>{"invoke standard"});
  heard.clear();
  app.willResignActive();
  app.didBecomeActive();
  app.didEnterBackground();
  app.didBecomeActive();
  EXPECT_EQ(heard, (std::vector<std::string>{"deactivate", "activate", "invoke null", "deactivate", "suspend",
                                             "activate", "invoke null"}));
  // A covered proximity sensor sends the application to the background;
  // activation waits until the tick after it is uncovered.
  heard.clear();
  app.proximityChanged(true);
  app.didBecomeActive();
  app.tick();
  EXPECT_EQ(heard, (std::vector<std::string>{"deactivate", "suspend"}));
  app.proximityChanged(false);
  EXPECT_EQ(heard.size(), 2u);
  app.tick();
  EXPECT_EQ(heard, (std::vector<std::string>{"deactivate", "suspend", "activate", "invoke null"}));
  // Seconds since the last input run on the host's clock.
  app.keyPress(4, "a", KeyModifiers{}, true);
  app.keyPress(4, "a", KeyModifiers{}, false);
  EXPECT_EQ(app.secondsSinceLastUserInput(), 0u);
  for (int i = 0; i < 150; ++i) app.tick();
  EXPECT_EQ(app.secondsSinceLastUserInput(), 2u);
  app.pointerDown(5, 5);
  app.pointerUp(5, 5);
  test::inPlayer(*app.player(), [&] { EXPECT_EQ(calls.get(appObject, "timeSinceLastUserInput"), intToValue(0)); });
  // The content's exit ends the run after the tick, through the exit sequence.
  heard.clear();
  test::inPlayer(*app.player(), [&] { calls.call(appObject, "exit", {intToValue(7)}); });
  EXPECT_FALSE(app.terminated());
  app.tick();
  EXPECT_TRUE(app.terminated());
  EXPECT_EQ(app.exitCode(), 7);
  EXPECT_EQ(heard, std::vector<std::string>{"exiting"});
}

// Once the root content has run its first frame it hears its launch: the
// window's frame ("resize" with the view's bounds), the stage's "resize",
// the window's activation, the application's primary status and the
// launch's invoke, in that order.
TEST_F(HeadlessRunTest, TheLaunchEventsFollowTheFirstFrame) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  test::ApiCalls calls;
  std::vector<std::string> heard;
  test::inPlayer(*app.player(), [&] {
    host::WindowObject* window = host::initialWindow(app.nativeApplication()->toplevel());
    ASSERT_NE(window, nullptr);
    calls.core = static_cast<PlayerVmCore*>(window->core());
    calls.top = static_cast<PlayerToplevel*>(window->toplevel());
    ScriptValue l = calls.listener([&](ScriptValue e) {
      std::string line = calls.text(calls.get(e, "type"));
      if (line == "status") line += " " + calls.text(calls.get(e, "code")) + " " + calls.text(calls.get(e, "level"));
      if (calls.text(calls.call(e, "toString")).find("NativeWindowBoundsEvent") != std::string::npos) {
        ScriptValue after = calls.get(e, "afterBounds");
        line = "window " + line + " to " + calls.text(calls.get(after, "width")) + "x" + calls.text(calls.get(after, "height"));
      }
      if (line == "invoke") {
        ScriptValue args = calls.get(e, "arguments");
        line += " " + calls.text(calls.get(e, "reason")) + " " +
                (calls.text(calls.get(args, "length")) == "0" ? std::string("-") : calls.text(calls.call(args, "join", {calls.s(",")})));
      }
      heard.push_back(line);
    });
    calls.call(objectToValue(window->stage()), "addEventListener", {calls.s("resize"), l});
    for (const char* type : {"activate", "resize"}) calls.call(objectToValue(window), "addEventListener", {calls.s(type), l});
    for (const char* type : {"status", "invoke"}) {
      calls.call(objectToValue(app.nativeApplication()), "addEventListener", {calls.s(type), l});
    }
  });
  EXPECT_TRUE(heard.empty()) << "nothing before the first frame";
  for (int i = 0; i < 4; ++i) app.tick();
  std::string frame = "window resize to " + std::to_string(app.surface().width()) + "x" + std::to_string(app.surface().height());
  EXPECT_EQ(heard, (std::vector<std::string>{frame, "resize", "activate", "status primary status", "invoke standard -"}));
  app.willTerminate();
}

// The application's own arguments (what follows "--" on the command line)
// come with the launch's invoke; a first argument "-RegisterForSystemEvents"
// (a launcher's) is dropped, at any other place it stays.
TEST_F(HeadlessRunTest, TheLaunchsInvokeCarriesTheApplicationsArguments) {
  struct Row {
    std::vector<std::string> given;
    const char* heard;
  };
  const Row rows[] = {{{"b", "--", "c"}, "b -- c"},
                      {{"-RegisterForSystemEvents", "x"}, "x"},
                      {{"x", "-RegisterForSystemEvents"}, "x -RegisterForSystemEvents"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.heard);
    HostOptions o = optionsFor(bundle_);
    o.contentArgs = row.given;
    AppController app(o, true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    test::ApiCalls calls;
    std::string args;
    test::inPlayer(*app.player(), [&] {
      calls.core = static_cast<PlayerVmCore*>(app.nativeApplication()->core());
      calls.top = static_cast<PlayerToplevel*>(app.nativeApplication()->toplevel());
      ScriptValue l = calls.listener([&](ScriptValue e) {
        args = calls.text(calls.call(calls.get(e, "arguments"), "join", {calls.s(" ")}));
      });
      calls.call(objectToValue(app.nativeApplication()), "addEventListener", {calls.s("invoke"), l});
    });
    for (int i = 0; i < 4; ++i) app.tick();
    EXPECT_EQ(args, row.heard);
  }
}

// The root content's window is the device's window around the main stage:
// it follows the focus, and closing it ends the application unless a
// listener of "exiting" holds on to it.
TEST_F(HeadlessRunTest, TheRootContentsWindowFollowsTheFocusAndClosingItEndsTheRun) {
  // Nobody holds on; an "exiting" listener does; the application keeps running without windows.
  enum class Case { Ends, HeldOn, NoAutoExit };
  for (Case c : {Case::Ends, Case::HeldOn, Case::NoAutoExit}) {
    SCOPED_TRACE(int(c));
    bool holdOn = c == Case::HeldOn;
    bool runsOn = c != Case::Ends;
    AppController app(optionsFor(bundle_), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    for (int i = 0; i < 2; ++i) app.tick();
    test::ApiCalls calls;
    std::vector<std::string> heard;
    ScriptValue window = 0;
    CollectorRoot held(app.player()->collector(), &window, sizeof window);
    test::inPlayer(*app.player(), [&] {
      DisplayObject* root = DisplayObject::ofNode(app.mainStage()->rootNode());
      ASSERT_NE(root, nullptr);
      calls.core = static_cast<PlayerVmCore*>(root->core());
      calls.top = static_cast<PlayerToplevel*>(root->toplevel());
      window = calls.get(objectToValue(root), "stage");
      window = calls.get(window, "nativeWindow");
      ASSERT_FALSE(isNullValue(window));
      EXPECT_EQ(valueObject(window), host::initialWindow(calls.top));
      EXPECT_EQ(app.mainWindow()->scriptObject(), dynamic_cast<host::WindowScriptObject*>(valueObject(window)));
      ScriptValue appObject = objectToValue(app.nativeApplication());
      EXPECT_EQ(calls.get(calls.get(appObject, "openedWindows"), "0"), window);
      EXPECT_EQ(calls.get(appObject, "activeWindow"), window) << "activated at the launch";
      EXPECT_EQ(calls.text(calls.get(window, "active")), "true");
      EXPECT_EQ(calls.text(calls.get(window, "title")), "NULL");
      EXPECT_EQ(calls.text(calls.get(window, "width")), std::to_string(app.surface().width()));
      ScriptValue l = calls.listener([&](ScriptValue e) {
        heard.push_back(calls.text(calls.get(e, "type")));
        if (holdOn && heard.back() == "exiting") calls.call(e, "preventDefault");
      });
      for (const char* type : {"activate", "deactivate", "closing", "close"}) calls.call(window, "addEventListener", {calls.s(type), l});
      calls.call(appObject, "addEventListener", {calls.s("exiting"), l});
      if (c == Case::NoAutoExit) calls.set(appObject, "autoExit", kFalseValue);
    });
    app.willResignActive();
    app.didBecomeActive();
    EXPECT_EQ(heard, (std::vector<std::string>{"deactivate", "activate"}));
    heard.clear();
    test::inPlayer(*app.player(), [&] { calls.call(window, "close"); });
    EXPECT_TRUE(heard.empty()) << "the window closes at the next turn";
    app.tick();
    if (c == Case::NoAutoExit) {
      EXPECT_EQ(heard, (std::vector<std::string>{"closing", "close"}));
    } else {
      EXPECT_EQ(heard, (std::vector<std::string>{"closing", "close", "exiting"}));
    }
    EXPECT_EQ(app.terminated(), !runsOn);
    if (runsOn) {
      test::inPlayer(*app.player(), [&] {
        ScriptValue appObject = objectToValue(app.nativeApplication());
        EXPECT_EQ(calls.text(calls.get(calls.get(appObject, "openedWindows"), "length")), "0");
        EXPECT_EQ(calls.text(calls.get(appObject, "activeWindow")), "null");
      });
      app.tick();
      EXPECT_FALSE(app.terminated()) << "the application runs on without its window";
    } else {
      EXPECT_EQ(app.exitCode(), 0);
    }
    app.willTerminate();
    // Nothing closes twice; the end is heard once more only when the first was held back.
    EXPECT_EQ(heard.size(), holdOn ? 4u : 3u);
    EXPECT_EQ(heard.back(), "exiting");
  }
}

// Game controllers the window reports reach content's GameInput objects
// at the next frame, with their controls' values; one that goes is
// announced gone, and reports of devices the host does not know are dropped.
TEST_F(HeadlessRunTest, GameControllersReachContentAtTheNextFrame) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  for (int i = 0; i < 2; ++i) app.tick();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptValue gameInput = 0;
  CollectorRoot held(app.player()->collector(), &gameInput, sizeof gameInput);
  test::inPlayer(*app.player(), [&] {
    DisplayObject* root = DisplayObject::ofNode(app.mainStage()->rootNode());
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    gameInput = calls.make(abc_apilib::kClass_GameInput);
    // Held as content would hold it: a property of its root.
    calls.set(objectToValue(root), "input", gameInput);
    ScriptValue l = calls.listener([&](ScriptValue e) {
      heard.push_back(calls.text(calls.get(e, "type")) + ":" + calls.text(calls.get(calls.get(e, "device"), "name")));
    });
    for (const char* type : {"deviceAdded", "deviceRemoved"}) calls.call(gameInput, "addEventListener", {calls.s(type), l});
  });
  app.controllerConnected(4, "Test Pad");
  app.controllerValue(9, 5, 1);  // a device nobody connected
  EXPECT_TRUE(heard.empty());
  for (int i = 0; i < 6; ++i) app.tick();  // a frame of the sample's rate
  EXPECT_EQ(heard, std::vector<std::string>{"deviceAdded:Test Pad"});
  ScriptValue device = 0;
  CollectorRoot heldDevice(app.player()->collector(), &device, sizeof device);
  test::inPlayer(*app.player(), [&] {
    ScriptValue cls = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_GameInput)));
    EXPECT_EQ(calls.text(calls.get(cls, "numDevices")), "1");
    device = calls.call(cls, "getDeviceAt", {intToValue(0)});
    EXPECT_EQ(calls.text(calls.get(device, "numControls")), "17") << "an extended gamepad";
    calls.set(device, "enabled", kTrueValue);
  });
  app.controllerValue(4, 5, 1);     // button A down
  app.controllerValue(4, 12, 0.5);  // the left stick pushed up halfway
  for (int i = 0; i < 6; ++i) app.tick();  // a frame of the sample's rate
  test::inPlayer(*app.player(), [&] {
    EXPECT_EQ(calls.text(calls.get(calls.call(device, "getControlAt", {intToValue(5)}), "value")), "1");
    EXPECT_EQ(calls.text(calls.get(calls.call(device, "getControlAt", {intToValue(12)}), "value")), "-0.5");
  });
  app.controllerDisconnected(4);
  app.controllerDisconnected(4);
  for (int i = 0; i < 6; ++i) app.tick();  // a frame of the sample's rate
  EXPECT_EQ(heard, (std::vector<std::string>{"deviceAdded:Test Pad", "deviceRemoved:Test Pad"}));
}

// A replay file's controller lines are the window's controller reports:
// content's GameInput hears the device added with its name, its controls
// read the replayed values (sticks up positive, the pause its control 0),
// and the device goes at its line.
TEST_F(HeadlessRunTest, ReplayedControllerLinesReachContentsGameInput) {
  std::string input = dir_ + "/pads.txt";
  std::ofstream(input) << "3 padadd 7 Replay  Pad\n3 pad 9 5 1\n"
                          "10 pad 7 5 1\n10 pad 7 12 0.5\n10 pad 7 16 0.25\n10 padpause 7\n"
                          "20 padremove 7\n";
  HostOptions o = optionsFor(bundle_);
  o.inputFile = input;
  AppController app(o, true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  RunPlan plan;
  ASSERT_EQ(plan.prepare(o, [](const std::string&) {}), kExitOk);
  for (int i = 0; i < 2; ++i) app.tick();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptValue gameInput = 0, device = 0;
  CollectorRoot held(app.player()->collector(), &gameInput, sizeof gameInput);
  CollectorRoot heldDevice(app.player()->collector(), &device, sizeof device);
  test::inPlayer(*app.player(), [&] {
    DisplayObject* root = DisplayObject::ofNode(app.mainStage()->rootNode());
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    gameInput = calls.make(abc_apilib::kClass_GameInput);
    calls.set(objectToValue(root), "input", gameInput);
    ScriptValue l = calls.listener([&](ScriptValue e) {
      heard.push_back(calls.text(calls.get(e, "type")) + ":" + calls.text(calls.get(calls.get(e, "device"), "name")));
    });
    for (const char* type : {"deviceAdded", "deviceRemoved"}) calls.call(gameInput, "addEventListener", {calls.s(type), l});
  });
  int64_t frame = 2;
  auto runTo = [&](int64_t last) {
    for (; frame <= last; ++frame) {
      plan.deliverInput(app, frame);
      app.tick();
    }
  };
  runTo(9);
  ASSERT_EQ(heard, std::vector<std::string>{"deviceAdded:Replay  Pad"});
  test::inPlayer(*app.player(), [&] {
    ScriptValue cls = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_GameInput)));
    ASSERT_EQ(calls.text(calls.get(cls, "numDevices")), "1") << "the report of device 9, never added, went nowhere";
    device = calls.call(cls, "getDeviceAt", {intToValue(0)});
    calls.set(device, "enabled", kTrueValue);
  });
  runTo(16);
  test::inPlayer(*app.player(), [&] {
    auto value = [&](int32_t i) { return calls.text(calls.get(calls.call(device, "getControlAt", {intToValue(i)}), "value")); };
    EXPECT_EQ(value(0), "1") << "the pause";
    EXPECT_EQ(value(5), "1");
    EXPECT_EQ(value(12), "-0.5") << "the stick's up, as the window gives it";
    EXPECT_EQ(value(16), "0.25");
  });
  runTo(26);
  EXPECT_EQ(heard, (std::vector<std::string>{"deviceAdded:Replay  Pad", "deviceRemoved:Replay  Pad"}));
}

// URLs, web pages' activities and files handed to the application reach
// content as invoke events: before the launch the URL is the launch's
// invoke; after it, its arguments follow the content's API version (a
// page's activity carries its URL alone).
TEST_F(HeadlessRunTest, OpenedUrlsAndFilesAreInvokeEventsOfTheirApiVersion) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  std::string old = dir_ + "/old";
  mkdir(old.c_str(), 0755);
  std::ofstream(old + "/Info.plist") << "CTAutoOrients = YES\n";
  write(old + "/main.swf", swf);
  struct Row {
    std::string bundle;
    std::vector<std::string> heard;
  } rows[] = {
      {bundle_,
       {"openUrl sums://early|app.one|note", "openUrl sums://late||", "openUrl https://sums.example/page",
        "null /tmp/a.sums|/tmp/b.sums"}},
      {old, {"null sums://early", "null sums://late", "null https://sums.example/page", "null /tmp/a.sums|/tmp/b.sums"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bundle);
    AppController app(optionsFor(row.bundle), true, [](const std::string&) {});
    app.openUrl("sums://early", "app.one", "note");
    app.openFiles({"/tmp/ignored.sums"});  // before the launch: not kept here
    ASSERT_TRUE(app.launch());
    for (int i = 0; i < 2; ++i) app.tick();
    test::ApiCalls calls;
    std::vector<std::string> heard;
    ScriptValue appObject = objectToValue(app.nativeApplication());
    test::inPlayer(*app.player(), [&] {
      calls.core = static_cast<PlayerVmCore*>(app.nativeApplication()->core());
      calls.top = static_cast<PlayerToplevel*>(app.nativeApplication()->toplevel());
      calls.call(appObject, "addEventListener", {calls.s("invoke"), calls.listener([&](ScriptValue e) {
                   heard.push_back(calls.text(calls.get(e, "reason")) + " " +
                                   calls.text(calls.call(calls.get(e, "arguments"), "join", {calls.s("|")})));
                 })});
    });
    for (int i = 0; i < 3; ++i) app.tick();
    app.openUrl("sums://late", "", "");
    app.continueBrowsingActivity("https://sums.example/page");
    app.openFiles({"/tmp/a.sums", "/tmp/b.sums"});
    EXPECT_FALSE(app.lastInvokeEventCancelled());
    EXPECT_EQ(heard, row.heard);
  }
  // Before the launch a page's activity is the launch's invoke, as an opened URL with nothing beside it.
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  app.continueBrowsingActivity("https://sums.example/early");
  ASSERT_TRUE(app.launch());
  test::ApiCalls calls;
  std::string launchedWith;
  test::inPlayer(*app.player(), [&] {
    calls.core = static_cast<PlayerVmCore*>(app.nativeApplication()->core());
    calls.top = static_cast<PlayerToplevel*>(app.nativeApplication()->toplevel());
    calls.call(objectToValue(app.nativeApplication()), "addEventListener",
               {calls.s("invoke"), calls.listener([&](ScriptValue e) {
                  launchedWith = calls.text(calls.get(e, "reason")) + " " +
                                 calls.text(calls.call(calls.get(e, "arguments"), "join", {calls.s("|")}));
                })});
  });
  for (int i = 0; i < 3; ++i) app.tick();
  EXPECT_EQ(launchedWith, "openUrl https://sums.example/early||");
}

// A remote notification that started the application is the launch's
// invoke from API 25 on, unless a URL was handed over too; below it the
// launch is a standard one with the application's arguments. The invoke's
// current directory is the process's working folder.
TEST_F(HeadlessRunTest, ANotificationAtTheLaunchIsItsInvokeFromApi25On) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  std::string old = dir_ + "/old_notified";
  mkdir(old.c_str(), 0755);
  std::ofstream(old + "/Info.plist") << "CTAutoOrients = YES\n";
  write(old + "/main.swf", swf);
  struct Row {
    std::string bundle;
    bool url;
    std::string heard;
  } rows[] = {
      {bundle_, false, "notification alert=Time for sums!,badge=3"},
      {bundle_, true, "openUrl sums://early|app.one|"},
      {old, false, "standard a|--|b"},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bundle + (row.url ? " with a URL" : ""));
    HostOptions options = optionsFor(row.bundle);
    options.contentArgs = {"a", "--", "b"};
    AppController app(options, true, [](const std::string&) {});
    app.launchedByNotification({{"alert", "Time for sums!"}, {"badge", "3"}});
    if (row.url) app.openUrl("sums://early", "app.one", "");
    ASSERT_TRUE(app.launch());
    test::ApiCalls calls;
    std::string heard, directory;
    ScriptValue appObject = objectToValue(app.nativeApplication());
    test::inPlayer(*app.player(), [&] {
      calls.core = static_cast<PlayerVmCore*>(app.nativeApplication()->core());
      calls.top = static_cast<PlayerToplevel*>(app.nativeApplication()->toplevel());
      calls.call(appObject, "addEventListener", {calls.s("invoke"), calls.listener([&](ScriptValue e) {
                   ScriptValue args = calls.get(e, "arguments");
                   std::string reason = calls.text(calls.get(e, "reason"));
                   heard = reason + " ";
                   if (reason == "notification") {
                     ScriptValue payload = calls.get(args, "0");
                     heard += "alert=" + calls.text(calls.get(payload, "alert")) +
                              ",badge=" + calls.text(calls.get(payload, "badge"));
                   } else {
                     heard += calls.text(calls.call(args, "join", {calls.s("|")}));
                   }
                   // Read as the application's content reads it.
                   CurrentSecurityContextScope scope(app.player(), app.player()->rootSecurityContext());
                   directory = calls.text(calls.get(calls.get(e, "currentDirectory"), "nativePath"));
                 })});
    });
    for (int i = 0; i < 5; ++i) app.tick();
    EXPECT_EQ(heard, row.heard);
    if (!row.url) {
      EXPECT_EQ(directory, cwd);
    }
  }
}

TEST_F(HeadlessRunTest, TheDescriptorMayRefuseCustomKeyboards) {
  std::vector<uint8_t> swf = content::buildSampleSwf(false);
  auto bundleWith = [&](const std::string& name, const std::string& iPhone) {
    std::string f = dir_ + "/" + name;
    std::system(("mkdir -p '" + f + "/META-INF/ZUL'").c_str());
    write(f + "/main.swf", swf);
    std::ofstream(f + "/META-INF/ZUL/application.xml")
        << "<application xmlns=\"urn:example:application:51.1\"><id>a</id>" << iPhone << "</application>\n";
    return f;
  };
  struct Row {
    std::string bundle;
    bool keyboard;
  } rows[] = {
      {bundleWith("refuses", "<iPhone><disableCustomKeyboard>true</disableCustomKeyboard></iPhone>"), false},
      {bundleWith("allows", "<iPhone><disableCustomKeyboard>false</disableCustomKeyboard></iPhone>"), true},
      {bundleWith("foreign", "<x:iPhone xmlns:x=\"urn:other\"><x:disableCustomKeyboard>true</x:disableCustomKeyboard>"
                             "</x:iPhone>"),
       true},
      {bundle_, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bundle);
    AppController app(optionsFor(row.bundle), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    EXPECT_EQ(app.allowsExtension(AppController::ExtensionPoint::Keyboard), row.keyboard);
    EXPECT_TRUE(app.allowsExtension(AppController::ExtensionPoint::Other));
    app.willTerminate();
    // A runtime that cannot be entered refuses keyboards.
    EXPECT_FALSE(app.allowsExtension(AppController::ExtensionPoint::Keyboard));
    EXPECT_TRUE(app.allowsExtension(AppController::ExtensionPoint::Other));
  }
}

TEST_F(HeadlessRunTest, AClickReplayedOnTheSampleButtonChangesTheNextFrame) {
  // Pressed at frame 10, released at frame 14, in the button's middle.
  const int x = content::kButtonX + content::kButtonW / 2, y = content::kButtonY + content::kButtonH / 2;
  std::string input = dir_ + "/click.txt";
  std::ofstream(input) << "10 down " << x << " " << y << "\n14 up " << x << " " << y << "\n";
  ASSERT_EQ(run({"--headless", "--frames", "15", "--screenshot-every", "1", "--input", input, "--data-dir", dir_ + "/d",
                 bundle_}),
            kExitOk)
      << log_;
  auto pixel = [](const Rgb& img, int px, int py) {
    size_t i = (size_t(py) * size_t(img.w) + size_t(px)) * 3;
    return uint32_t(uint8_t(img.bytes[i])) << 16 | uint32_t(uint8_t(img.bytes[i + 1])) << 8 |
           uint8_t(img.bytes[i + 2]);
  };
  // The button's states as the sample draws them: up, down while pressed,
  // over once released with the pointer still on it; the rest stays.
  struct Frame {
    int frame;
    uint32_t button;
  } frames[] = {{9, 0x3060D0}, {10, 0xF07820}, {13, 0xF07820}, {14, 0x5A86F0}, {15, 0x5A86F0}};
  for (const Frame& f : frames) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", f.frame);
    Rgb img = decodeWithNetpbm(dir_ + "/d/screenshots" + name);
    ASSERT_EQ(img.bytes.size(), size_t(content::kSampleWidth * content::kSampleHeight * 3)) << name;
    EXPECT_EQ(pixel(img, x, y), f.button) << "frame " << f.frame;
    EXPECT_EQ(pixel(img, content::kButtonX + 2, content::kButtonY + 2), f.button) << "frame " << f.frame;
    EXPECT_EQ(pixel(img, 75, 55), 0xE04040u) << "the rectangle, frame " << f.frame;
    EXPECT_EQ(pixel(img, content::kButtonX - 3, y), content::kSampleBackground) << "frame " << f.frame;
  }
}

// The host's zoom keys: Control with "=" shows the middle of the movie
// twice as large (each shown pixel is the unzoomed picture's pixel halfway
// to the centre), "-" zooms out again, past the whole movie nothing more,
// and "0" shows the whole movie as before; content hears none of these
// keys, and Control alone or with another key still reaches it.
TEST_F(HeadlessRunTest, ControlWithTheZoomKeysZoomsTheStage) {
  std::string input = dir_ + "/zoom.txt";
  std::ofstream(input) << "2 keydown 224\n2 keydown 46\n2 keyup 46\n"
                          "4 keydown 45\n4 keyup 45\n4 keydown 45\n4 keyup 45\n"
                          "6 keydown 46\n6 keyup 46\n6 keydown 87\n6 keyup 87\n"
                          "8 keydown 39\n8 keyup 39\n8 keyup 224\n";
  ASSERT_EQ(run({"--headless", "--frames", "9", "--screenshot-every", "1", "--input", input, "--data-dir", dir_ + "/d",
                 bundle_}),
            kExitOk)
      << log_;
  auto frame = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", n);
    Rgb img = decodeWithNetpbm(dir_ + "/d/screenshots" + name);
    EXPECT_EQ(img.bytes.size(), size_t(content::kSampleWidth * content::kSampleHeight * 3)) << name;
    return img;
  };
  auto pixel = [](const Rgb& img, int px, int py) { return img.bytes.substr((size_t(py) * size_t(img.w) + size_t(px)) * 3, 3); };
  const Rgb whole = frame(1), twice = frame(2), out = frame(4), fourTimes = frame(6), again = frame(8);
  ASSERT_FALSE(whole.bytes.empty());
  // Zoomed about the centre: compare every second pixel, away from edges that anti-aliasing blurs.
  const int cx = content::kSampleWidth / 2, cy = content::kSampleHeight / 2;
  auto agreement = [&](const Rgb& zoomed, int factor) {
    int same = 0, all = 0;
    for (int y = 0; y < zoomed.h; y += 2) {
      for (int x = 0; x < zoomed.w; x += 2) {
        ++all;
        same += pixel(zoomed, x, y) == pixel(whole, cx + (x - cx) / factor, cy + (y - cy) / factor);
      }
    }
    return double(same) / all;
  };
  EXPECT_NE(twice.bytes, whole.bytes);
  EXPECT_GT(agreement(twice, 2), 0.95);
  EXPECT_GT(agreement(fourTimes, 4), 0.95);
  EXPECT_EQ(out.bytes, whole.bytes) << "zoomed out past the whole movie";
  EXPECT_EQ(again.bytes, whole.bytes) << "the whole movie again";

  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  app.tick();
  RecordingSink sink;
  app.setInputSink(&sink);
  KeyModifiers control;
  control.control = true;
  for (int usage : {46, 87, 45, 86, 39, 30}) {
    app.keyPress(usage, "", control, true);
    app.keyPress(usage, "", control, false);
  }
  EXPECT_TRUE(sink.lines.empty());
  app.keyPress(4, "a", control, true);
  app.keyPress(46, "=", {}, true);
  EXPECT_EQ(sink.lines.size(), 2u);
}

// An error alert shows in the log with its one button; a fatal one ends
// the run with 1 at the next turn, through the exit sequence.
TEST_F(HeadlessRunTest, ErrorAlertsAreLoggedAndAFatalOneEndsTheRun) {
  std::string log;
  AppController app(optionsFor(bundle_), true, [&](const std::string& line) { log += line + "\n"; });
  ASSERT_TRUE(app.launch());
  app.errorWithTitle("Download Error", "File downloads not supported.", false);
  EXPECT_NE(log.find("alert \"Download Error\": File downloads not supported. [Thanks]"), std::string::npos) << log;
  app.tick();
  EXPECT_FALSE(app.exitRequested());
  app.errorWithTitle("Broken", "Cannot go on.", true);
  EXPECT_FALSE(app.terminated()) << "a moment later";
  app.tick();
  EXPECT_TRUE(app.terminated());
  EXPECT_EQ(app.exitCode(), 1);
  EXPECT_NE(log.find("the application exits with 1"), std::string::npos) << log;
}

// The player's file dialogs are the host's: the command line's answers first, then the replay file's, each
// given at its tick.
TEST_F(HeadlessRunTest, FileDialogsAnswerFromTheCommandLineThenFromTheReplayAtItsTick) {
  std::string input = dir_ + "/dialogs.txt";
  std::ofstream(input) << "3 open " << dir_ << "/from replay.txt\n3 open " << dir_ << "/second.txt\n4 cancel\n";
  HostOptions o = optionsFor(bundle_);
  o.inputFile = input;
  o.dialogAnswers = {{false, dir_ + "/first.txt"}, {true, dir_ + "/saved.bin"}};
  AppController app(o, true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  RunPlan plan;
  ASSERT_EQ(plan.prepare(o, [](const std::string&) {}), kExitOk);
  storage::FileReferenceManager* files = storage::FileReferenceManager::of(app.player());
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(files->dialogs(), app.fileDialogs());
  host::FileDialogHost& dialogs = *app.fileDialogs();
  EXPECT_EQ(dialogs.openFiles(false, {}, ""), (std::vector<std::string>{dir_ + "/first.txt"}));
  EXPECT_EQ(dialogs.saveDestination("x", ""), dir_ + "/saved.bin");
  for (int64_t n = 1; n <= 2; ++n) {
    plan.deliverInput(app, n);
    app.tick();
  }
  EXPECT_TRUE(dialogs.openFiles(true, {}, "").empty()) << "nothing given before tick 3: cancelled, headless";
  plan.deliverInput(app, 3);
  EXPECT_EQ(dialogs.openFiles(true, {}, ""), (std::vector<std::string>{dir_ + "/from replay.txt", dir_ + "/second.txt"}));
  plan.deliverInput(app, 4);
  EXPECT_EQ(dialogs.pending(), 1u);
  EXPECT_EQ(dialogs.saveDestination("x", ""), "");
  EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(HeadlessRunTest, ReplayedKeysMoveTheFocusBetweenButtonsAndEnterClicks) {
  // Two sprites in button mode: A over the sample's button, B below it.
  // Tab at frame 3 focuses A, Enter at 6 clicks it, Shift+Tab at 8 goes
  // back (round) to B, Up at 10 returns to A; at 12 content prevents Enter's
  // key down, which takes its key press away; Enter at 14 clicks A again.
  std::string input = dir_ + "/keys.txt";
  std::ofstream(input) << "3 keydown 43\n3 keyup 43\n"
                          "6 keydown 40\n6 keyup 40\n"
                          "8 keydown 225\n8 keydown 43\n8 keyup 43\n8 keyup 225\n"
                          "10 keydown 82\n10 keyup 82\n"
                          "12 keydown 40\n12 keyup 40\n"
                          "14 keydown 40\n14 keyup 40\n";
  HostOptions o = optionsFor(bundle_);
  o.inputFile = input;
  AppController app(o, true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  RunPlan plan;
  ASSERT_EQ(plan.prepare(o, [](const std::string&) {}), kExitOk);
  MainStage* stage = app.mainStage();
  events::TabFocus& tab = stage->input().tabFocus();
  auto frame = [&](int64_t n) {
    plan.deliverInput(app, n);
    app.tick();
  };
  for (int64_t n = 1; n <= 2; ++n) frame(n);
  test::ApiCalls calls;
  int clicks[2] = {0, 0};
  std::vector<std::string> keyDowns;
  ScriptValue sprites[2] = {kUndefinedValue, kUndefinedValue};
  const SRECT rects[2] = {{content::kButtonX, content::kButtonX + content::kButtonW, content::kButtonY,
                           content::kButtonY + content::kButtonH},
                          {content::kButtonX, content::kButtonX + content::kButtonW, 280, 310}};
  test::inPlayer(*app.player(), [&] {
    DisplayObject* root = DisplayObject::ofNode(stage->rootNode());
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    // The sample's own button (a SimpleButton, in the tab order by default)
    // stays out of it: the two sprites below are what Tab walks here.
    for (DisplayNode* c = stage->rootNode()->firstChild(); c; c = c->nextSibling()) {
      DisplayObject* o = DisplayObject::ofNode(c);
      if (o && (o->flags & DisplayObject::kSimpleButton)) calls.set(objectToValue(o), "tabEnabled", kFalseValue);
    }
    for (int i = 0; i < 2; ++i) {
      ScriptValue sprite = sprites[i] = calls.make(abc_apilib::kClass_Sprite);
      calls.set(sprite, "buttonMode", kTrueValue);
      ScriptValue g = calls.get(sprite, "graphics");
      calls.call(g, "beginFill", {intToValue(0x00FF00)});
      const SRECT& r = rects[i];
      calls.call(g, "drawRect", {intToValue(r.xmin), intToValue(r.ymin), intToValue(r.xmax - r.xmin),
                                 intToValue(r.ymax - r.ymin)});
      calls.call(objectToValue(root), "addChild", {sprite});
      calls.call(sprite, "addEventListener", {calls.s("click"), calls.listener([&clicks, i](ScriptValue) { ++clicks[i]; })});
    }
    calls.call(calls.get(sprites[0], "stage"), "addEventListener",
               {calls.s("keyDown"), calls.listener([&](ScriptValue event) {
                  keyDowns.push_back(calls.text(calls.get(event, "keyCode")));
                  if (keyDowns.size() == 6) calls.call(event, "preventDefault");  // the Enter of frame 12
                })});
  });
  auto focused = [&]() -> int {
    DisplayNode* n = tab.candidate();
    DisplayObject* o = n ? DisplayObject::ofNode(n) : nullptr;
    for (int i = 0; i < 2; ++i) {
      if (o && objectToValue(o) == sprites[i]) return i;
    }
    return -1;
  };
  EXPECT_EQ(focused(), -1);
  struct Step {
    int64_t frame;
    int focus;
    int clicksA;
  } steps[] = {{3, 0, 0}, {6, 0, 1}, {8, 1, 1}, {10, 0, 1}, {12, 0, 1}, {14, 0, 2}, {15, 0, 2}};
  int64_t next = 3;
  for (const Step& st : steps) {
    while (next <= st.frame) frame(next++);
    EXPECT_EQ(focused(), st.focus) << "frame " << st.frame;
    EXPECT_EQ(clicks[0], st.clicksA) << "frame " << st.frame;
    EXPECT_EQ(clicks[1], 0) << "frame " << st.frame;
    if (st.focus >= 0) {
      // The focus rectangle is the focused object's bounds, in twips.
      const SRECT& r = rects[st.focus];
      EXPECT_TRUE(tab.focusRect() == (SRECT{r.xmin * 20, r.xmax * 20, r.ymin * 20, r.ymax * 20})) << "frame " << st.frame;
    }
  }
  // Tab, Enter, Shift and Tab, Up, the prevented Enter, Enter: every key's down reached content.
  EXPECT_EQ(keyDowns, (std::vector<std::string>{"9", "13", "16", "9", "38", "13", "13"}));
  // The rectangle follows the focused object when it moves, and goes when
  // the object turns its rectangle off.
  test::inPlayer(*app.player(), [&] { calls.set(sprites[0], "x", intToValue(40)); });
  frame(next++);
  const SRECT& r = rects[0];
  EXPECT_TRUE(tab.focusRect() == (SRECT{(r.xmin + 40) * 20, (r.xmax + 40) * 20, r.ymin * 20, r.ymax * 20}));
  test::inPlayer(*app.player(), [&] { calls.set(sprites[0], "focusRect", kFalseValue); });
  frame(next++);
  EXPECT_TRUE(isEmptyRect(tab.focusRect()));
  test::Listener::bodies().clear();
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A right click replayed over a sprite with a context menu shows the menu (a line of the host's log);
// the replayed choices reach the items, the menus above them and the context menu's own events.
TEST_F(HeadlessRunTest, ReplayedRightClicksShowTheContextMenuAndReplayedChoicesReachItsItems) {
  const int x = content::kButtonX + 10, y = 290;
  std::string input = dir_ + "/menu.txt";
  std::ofstream(input) << "3 rightdown " << x << " " << y << "\n3 rightup " << x << " " << y << "\n"
                       << "4 menu 1\n"
                       << "6 rightdown " << x << " " << y << "\n6 rightup " << x << " " << y << "\n"
                       << "7 menu 2 1\n"
                       << "8 menu 1\n"
                       << "9 rightdown " << x << " " << y << "\n10 menu 3\n"
                       << "11 rightdown 2 2\n";
  HostOptions o = optionsFor(bundle_);
  o.inputFile = input;
  std::string hostLog;
  AppController app(o, true, [&](const std::string& line) { hostLog += line + "\n"; });
  ASSERT_TRUE(app.launch());
  RunPlan plan;
  ASSERT_EQ(plan.prepare(o, [](const std::string&) {}), kExitOk);
  MainStage* stage = app.mainStage();
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptValue sprite = kUndefinedValue;
  CollectorRoot held(app.player()->collector(), &sprite, sizeof sprite);
  for (int64_t n = 1; n <= 2; ++n) {
    plan.deliverInput(app, n);
    app.tick();
  }
  test::inPlayer(*app.player(), [&] {
    DisplayObject* root = DisplayObject::ofNode(stage->rootNode());
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    sprite = calls.make(abc_apilib::kClass_Sprite);
    ScriptValue g = calls.get(sprite, "graphics");
    calls.call(g, "beginFill", {intToValue(0x00FF00)});
    calls.call(g, "drawRect", {intToValue(content::kButtonX), intToValue(280), intToValue(content::kButtonW), intToValue(30)});
    calls.call(objectToValue(root), "addChild", {sprite});
    auto log = [&](const char* tag) {
      return calls.listener([&, tag](ScriptValue e) {
        std::string line = std::string(tag) + " " + calls.text(calls.get(e, "type"));
        ScriptValue target = calls.get(e, "target");
        ScriptValue label = calls.optional(target, "label");
        if (!isUndefinedValue(label) && !isNullValue(label)) line += " " + calls.text(label);
        ScriptValue mouseTarget = calls.optional(e, "mouseTarget");
        if (!isUndefinedValue(mouseTarget)) line += mouseTarget == sprite ? " over sprite" : " over ?";
        ScriptValue owner = calls.optional(e, "contextMenuOwner");
        if (!isUndefinedValue(owner)) line += owner == sprite ? " of sprite" : " of ?";
        heard.push_back(line);
      });
    };
    ScriptValue menu = calls.make(abc_apilib::kClass_ContextMenu);
    ScriptValue one = calls.make(abc_apilib::kClass_ContextMenuItem, {calls.s("One")});
    ScriptValue two = calls.make(abc_apilib::kClass_ContextMenuItem, {calls.s("Two")});
    ScriptValue off = calls.make(abc_apilib::kClass_ContextMenuItem, {calls.s("Off"), kFalseValue, kFalseValue});
    ScriptValue sub = calls.make(abc_apilib::kClass_NativeMenu);
    ScriptValue deep = calls.make(abc_apilib::kClass_NativeMenuItem, {calls.s("Deep")});
    calls.call(sub, "addItem", {deep});
    calls.set(two, "submenu", sub);
    calls.set(menu, "customItems", calls.call(calls.get(menu, "customItems"), "concat", {one, two, off}));
    calls.set(sprite, "contextMenu", menu);
    calls.call(menu, "addEventListener", {calls.s("menuSelect"), log("menu")});
    calls.call(menu, "addEventListener", {calls.s("select"), log("menu")});
    for (ScriptValue item : {one, deep, off}) calls.call(item, "addEventListener", {calls.s("select"), log("item")});
    calls.call(one, "addEventListener", {calls.s("menuItemSelect"), log("item")});
  });
  for (int64_t n = 3; n <= 12; ++n) {
    plan.deliverInput(app, n);
    app.tick();
  }
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "menu menuSelect over sprite of sprite", "item select One", "menu select One",
                       "item menuItemSelect One over sprite of sprite", "menu menuSelect over sprite of sprite",
                       "item select Deep", "menu select Deep", "menu menuSelect over sprite of sprite"}));
  const std::string shown = "menu at " + std::to_string(x) + "," + std::to_string(y) + ": 1 One, 2 Two >, 3 Off (disabled)";
  EXPECT_NE(hostLog.find(shown), std::string::npos) << hostLog;
  // The choice without a menu (frame 8) and the disabled item (frame 10) choose nothing; a right click over the
  // bare stage (frame 11) finds no menu there.
  EXPECT_FALSE(app.menuShown());
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A clipboard context menu lists the edit entries after its items, captioned from the runtime's
// resources; choosing one sends the edit command to the focused object. The keyboard's menu key shows the
// focused object's menu as the right button does.
TEST_F(HeadlessRunTest, AClipboardMenusEditEntriesSendTheirCommandsToTheFocusedObject) {
  const int x = content::kButtonX + 10, y = 290;
  std::string input = dir_ + "/edit.txt";
  std::ofstream(input) << "3 rightdown " << x << " " << y << "\n4 menu 3\n"
                       << "5 rightdown " << x << " " << y << "\n6 menu 2\n"
                       << "7 rightdown " << x << " " << y << "\n8 menu 6\n"
                       << "9 keydown 101\n9 keyup 101\n10 menu 3\n";
  mkdir((dir_ + "/res").c_str(), 0755);
  mkdir((dir_ + "/res/en.lproj").c_str(), 0755);
  std::ofstream(dir_ + "/res/en.lproj/ContentUIText.xml")
      << "<asf><str name=\"EDIT__CUT\"><val>Cut</val></str><str name=\"EDIT__COPY\"><val>Copy</val></str>"
         "<str name=\"EDIT__SELECT_ALL\"><val>All</val></str></asf>";
  HostOptions o = optionsFor(bundle_);
  o.inputFile = input;
  std::string hostLog;
  AppController app(o, true, [&](const std::string& line) { hostLog += line + "\n"; });
  ASSERT_TRUE(app.launch());
  setRuntimeResources(dir_ + "/res", {"en"});
  EditStringTable::releaseInstance();
  RunPlan plan;
  ASSERT_EQ(plan.prepare(o, [](const std::string&) {}), kExitOk);
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptValue sprite = kUndefinedValue;
  CollectorRoot held(app.player()->collector(), &sprite, sizeof sprite);
  for (int64_t n = 1; n <= 2; ++n) {
    plan.deliverInput(app, n);
    app.tick();
  }
  test::inPlayer(*app.player(), [&] {
    DisplayObject* root = DisplayObject::ofNode(app.mainStage()->rootNode());
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    sprite = calls.make(abc_apilib::kClass_Sprite);
    ScriptValue g = calls.get(sprite, "graphics");
    calls.call(g, "beginFill", {intToValue(0x00FF00)});
    calls.call(g, "drawRect", {intToValue(content::kButtonX), intToValue(280), intToValue(content::kButtonW), intToValue(30)});
    calls.call(objectToValue(root), "addChild", {sprite});
    calls.set(calls.get(sprite, "stage"), "focus", sprite);
    ScriptValue menu = calls.make(abc_apilib::kClass_ContextMenu);
    calls.call(menu, "addItem", {calls.make(abc_apilib::kClass_ContextMenuItem, {calls.s("Mine")})});
    calls.set(menu, "clipboardMenu", kTrueValue);
    calls.set(calls.get(menu, "clipboardItems"), "copy", kTrueValue);
    calls.set(sprite, "contextMenu", menu);
    for (const char* type : {"cut", "copy", "paste", "clear", "selectAll"}) {
      calls.call(sprite, "addEventListener",
                 {calls.s(type), calls.listener([&](ScriptValue e) { heard.push_back(calls.text(calls.get(e, "type"))); })});
    }
  });
  for (int64_t n = 3; n <= 11; ++n) {
    plan.deliverInput(app, n);
    app.tick();
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"copy", "selectAll", "copy"}))
      << "the disabled cut chooses nothing; the menu key shows the focused object's menu";
  EXPECT_NE(hostLog.find("1 Mine, 2 Cut (disabled), 3 Copy, 4  (disabled), 5  (disabled), 6 All"), std::string::npos)
      << hostLog;
  EditStringTable::releaseInstance();
  setRuntimeResources({}, {});
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A menu the script showed and let go of is held by the host until the choice: a collection in between
// leaves it whole (an empty one, which no item points back to, as well), the choice reaches its item, and once
// chosen the menu is collected.
TEST_F(HeadlessRunTest, AShownMenuNothingElseHoldsSurvivesACollectionUntilTheChoice) {
  AppController app(optionsFor(bundle_), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  MainStage* stage = app.mainStage();
  for (int i = 0; i < 10 && !DisplayObject::ofNode(stage->rootNode()); ++i) app.tick();
  GC* gc = app.player()->collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot weakRoot(gc, &weak, sizeof weak);
  std::vector<std::string> heard;
  test::ApiCalls calls;
  for (const char* label : {"", "One"}) {
    test::inPlayer(*app.player(), [&] {
      DisplayObject* root = DisplayObject::ofNode(stage->rootNode());
      ASSERT_NE(root, nullptr);
      calls.core = static_cast<PlayerVmCore*>(root->core());
      calls.top = static_cast<PlayerToplevel*>(root->toplevel());
      [&]() __attribute__((noinline)) {
        ScriptValue menu = calls.make(abc_apilib::kClass_NativeMenu);
        if (*label) {
          ScriptValue item = calls.make(abc_apilib::kClass_NativeMenuItem, {calls.s(label)});
          calls.call(menu, "addItem", {item});
          calls.call(item, "addEventListener",
                     {calls.s("select"), calls.listener([&](ScriptValue) { heard.push_back("select"); })});
        }
        calls.call(menu, "display", {kNullObjectValue, intToValue(5), intToValue(6)});
        weak = gc->weakRefFor(valueObject(menu));
      }();
      gc->collect(false);
    });
    ASSERT_TRUE(app.menuShown()) << label;
    ASSERT_NE(weak->get(), nullptr) << "the shown menu lives: " << label;
    EXPECT_EQ(app.chooseMenuItem({1}), *label != 0) << label;
    EXPECT_FALSE(app.menuShown());
    test::inPlayer(*app.player(), [&] { gc->collect(false); });
    EXPECT_EQ(weak->get(), nullptr) << "chosen, the menu is let go: " << label;
  }
  EXPECT_EQ(heard, std::vector<std::string>{"select"});
  test::Listener::bodies().clear();
}

}  // namespace
}  // namespace qz
