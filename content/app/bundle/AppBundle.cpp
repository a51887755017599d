/*
 * Turns the asset catalogue and the placeholder blocks into a bundle folder. Each asset becomes a
 * definition tag under its character id, and a symbol list collected alongside ties those ids to
 * class names once the script block has been added. The worker SWF is built first, since the root
 * SWF carries a compressed copy of it; the same worker is built again for its own packaged file.
 * An empty byte vector signals failure throughout, with the reason in `error`.
 */
#include "AppBundle.h"

#include <cstdio>
#include <stdexcept>

#include "BundleFolder.h"
#include "swf/FontTags.h"
#include "swf/SwfWriter.h"

namespace qz::content {

namespace {

// Twips per pixel: SWF rectangles are in twentieths of a pixel, so 1280 x 800 becomes 25600 x
// 16000.
constexpr int32_t kTw = 20;
constexpr const char* kNamespace = "http://ns.qz.invalid/zul/application/51.1";

// An empty file is a success with empty `out`; only a failed open or a read error returns false.
bool readAll(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read " + path;
    return false;
  }
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error, so the stream's error flag has to
  // be read before the close.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read " + path;
  return ok;
}


// DefineSound of MP3 frames: format 2 (MP3), the frames' rate, 16-bit, their
// channels, the sample count, no seek samples, then the frames.
bool defineMp3Sound(swf::TagStream& t, uint16_t id, const std::vector<uint8_t>& mp3, const std::string& path,
                    std::string& error) {
  Mp3Frames f = scanMp3Frames(mp3);
  // The tag has two bits for the rate, so a rate without a code, such as 48000, gives -1 and is
  // refused below.
  int rateCode = f.rate == 44100 ? 3 : f.rate == 22050 ? 2 : f.rate == 11025 ? 1 : -1;
  if (f.frames == 0 || rateCode < 0) {
    error = path + ": no MP3 frames at 11025, 22050 or 44100 Hz";
    return false;
  }
  swf::ByteWriter w;
  w.u16(id);
  // From the high bits down: format, rate code, sample size, channels. 44100 Hz stereo gives 32 +
  // 12 + 2 + 1 = 47; 22050 Hz mono gives 32 + 8 + 2 = 42.
  w.u8(uint32_t(2 << 4 | rateCode << 2 | 1 << 1 | (f.stereo ? 1 : 0)));
  w.u32(f.samples);
  w.s16(0);
  w.bytes(mp3);
  t.tag(14, w.data(), true);
  return true;
}

}  // namespace

std::vector<uint8_t> buildWorkerSwf(const AppBundleInputs& in, std::string& error) {
  swf::TagStream w;
  w.fileAttributes(swf::kAttrActionScript3);
  if (!in.workerStub.empty()) {
    if (in.workerStub.size() != 24) {
      error = "the recogniser worker block's placeholder is not 24 bytes";
      return {};
    }
    w.defineBinaryData(1, in.workerTemplates);
    w.doAbc(in.workerStub);
    // Character 0 names the document class; 1 has to match the id given to defineBinaryData above.
    w.symbolClass({{0, "vecl.RecogniserWorker"}, {1, "vecl.RecogniserTemplates"}});
  }
  w.showFrame();
  w.end();
  swf::SwfFile file;
  file.version = 30;
  // Written without a compression argument: writeAppBundle relies on a plain eight-byte header
  // here and does the compressing itself.
  return file.write(w);
}

// Hops from header to header, using each frame's computed length to find the next. Data that does
// not begin with a frame header, such as a leading ID3 tag, yields zero frames, which
// defineMp3Sound reports as an error. Rate and channels are those of the last frame counted.
Mp3Frames scanMp3Frames(const std::vector<uint8_t>& d) {
  static const int kBitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int kRates[3] = {44100, 48000, 32000};
  Mp3Frames out;
  size_t i = 0;
  while (i + 4 <= d.size()) {
    if (d[i] != 0xFF || (d[i + 1] & 0xE0) != 0xE0) break;
    int version = (d[i + 1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = (d[i + 1] >> 1) & 3;    // 1 layer III
    int bitrateIndex = d[i + 2] >> 4, rateIndex = (d[i + 2] >> 2) & 3, padding = (d[i + 2] >> 1) & 1;
    // Refuses the reserved version and rate, other layers, and bitrate indices 0 (free format) and
    // 15 (invalid). This also keeps rateIndex inside kRates and the bitrate above zero, so every
    // accepted length is at least 24 bytes and the loop advances.
    if (version == 1 || layer != 1 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15) break;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100, 22050, 11025.
    int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    int kbps = version == 3 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
    // Bytes in the frame, header included, rounded down before the padding byte: 128 kbit/s at
    // 44100 Hz gives 144 * 128000 / 44100 = 417, or 418 when padded.
    size_t length = size_t((version == 3 ? 144 : 72) * kbps * 1000 / rate + padding);
    // A last frame cut short by the end of the data is not counted.
    if (i + length > d.size()) break;
    out.frames += 1;
    out.samples += version == 3 ? 1152 : 576;
    out.rate = rate;
    // Channel mode 3 is mono; the other three modes carry two channels.
    out.stereo = (d[i + 3] >> 6) != 3;
    i += length;
  }
  return out;
}

std::vector<uint8_t> buildAppSwf(const std::vector<AppAsset>& assets, const AppBundleInputs& in, std::string& error) {
  if (in.abcStub.size() != 24) {
    error = "the application block's placeholder is not 24 bytes";
    return {};
  }
  // The embedded copy of the worker: its SWF, compressed as `loadVC` inflates it.
  std::vector<uint8_t> worker = buildWorkerSwf(in, error);
  if (worker.empty()) return {};
  swf::TagStream t;
  t.fileAttributes(swf::kAttrActionScript3 | swf::kAttrUseNetwork);
  t.setBackgroundColor({0xFF, 0xF8, 0xEE, 255});
  std::vector<std::pair<uint16_t, std::string>> symbols{{0, "Main"}};
  try {
    for (const AppAsset& a : assets) {
      std::string path = in.contentDir + "/" + a.file;
      std::vector<uint8_t> bytes;
      // Fonts are read by readFontSource below and the binary block is made in memory, so only
      // pictures and sounds are loaded here.
      if (a.kind != AssetKind::Font && a.kind != AssetKind::Binary && !readAll(path, bytes, error)) return {};
      switch (a.kind) {
        case AssetKind::Picture:
          // The PNG itself: DefineBitsJPEG2 carries PNG data losslessly, alpha included.
          t.defineBitsJpeg(a.character, bytes);
          break;
        case AssetKind::Sound:
          if (!defineMp3Sound(t, a.character, bytes, path, error)) return {};
          // `continue` moves on to the next asset, past the emplace_back below: the sound stays
          // defined under its id, but SymbolClass must not name a class the block does not
          // declare.
          if (!in.bindSoundClasses) continue;
          break;
        case AssetKind::Font: {
          swf::FontSource source = swf::readFontSource(path);
          swf::FontTagOptions options;
          options.tagCode = 75;
          options.bold = true;
          options.name = a.constant == "MathShotDigitFontRu" ? "MainAppFontRu" : "MainAppFont";
          t.tag(75, swf::defineFontBody(a.character, source, options), true);
          break;
        }
        case AssetKind::Binary:
          t.defineBinaryData(a.character, swf::zlibCompress(worker));
          break;
      }
      symbols.emplace_back(a.character, a.className);
    }
  } catch (const std::exception& e) {
    error = e.what();
    return {};
  }
  t.doAbc(in.abcStub);
  t.symbolClass(symbols);
  t.showFrame();
  t.end();
  swf::SwfFile file;
  file.version = 30;
  file.frame = swf::Rect{0, 1280 * kTw, 0, 800 * kTw};
  // The header's frame rate is 8.8 fixed point, so 60 is stored as 15360.
  file.frameRate = uint16_t(60 << 8);
  file.frameCount = 1;
  return file.write(t, swf::Compression::Zlib);
}

std::string appInfoKeys(const AppProduct& product) {
  std::string name = product.name;
  return std::string("# The application's descriptor keys.\n") + "CTNamespaceURI = " + kNamespace + "\n" +
         "CFBundleIdentifier = " + product.id + "\n" +
         "CFBundleName = " + name + "\n"
         "CFBundleDisplayName = " + name + "\n"
         "CFBundleShortVersionString = 1.0.0\n"
         "CTInitialWindowTitle = " + name + "\n"
         "CTAspectRatio = landscape\n"
         "CTAutoOrients = true\n"
         "UIRequiresFullScreen = true\n"
         "UIStatusBarHidden = true\n"
         "UIInterfaceOrientation = UIInterfaceOrientationLandscapeRight\n"
         "renderMode = cpu\n";
}

// The id, name, version, landscape setting and cpu render mode also appear in appInfoKeys, so a
// change to one belongs in the other. Width and height repeat the frame size set in buildAppSwf.
std::string appApplicationXml(const AppProduct& product) {
  std::string name = product.name;
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<application xmlns=\"") + kNamespace + "\">\n" +
         "  <id>" + product.id + "</id>\n" +
         "  <versionNumber>1.0.0</versionNumber>\n"
         "  <filename>" + product.filename + "</filename>\n"
         "  <name>" + name + "</name>\n"
         "  <initialWindow>\n"
         "    <content>main.swf</content>\n"
         "    <width>1280</width>\n"
         "    <height>800</height>\n"
         "    <aspectRatio>landscape</aspectRatio>\n"
         "    <autoOrients>true</autoOrients>\n"
         "    <fullScreen>true</fullScreen>\n"
         "    <renderMode>cpu</renderMode>\n"
         "  </initialWindow>\n"
         "</application>\n";
}

bool writeAppBundle(const std::string& folder, const std::vector<AppAsset>& assets, const AppBundleInputs& in,
                    const AppProduct& product, std::string& error) {
  // Built before the folder is written, so an unreadable asset ends the call with nothing written.
  std::vector<uint8_t> swf = buildAppSwf(assets, in, error);
  if (swf.empty()) return false;
  std::string keys = appInfoKeys(product), xml = appApplicationXml(product);
  if (!writeBundleFolder(folder, swf, keys, xml, error)) return false;
  // Without a placeholder no worker file is packaged, although the root SWF still embeds a worker
  // without script.
  if (in.workerStub.empty()) return true;
  std::vector<uint8_t> worker = buildWorkerSwf(in, error);
  if (worker.empty()) return false;
  // The packaged file is a compressed SWF ("CWS"): the plain header's first eight bytes, the rest deflated.
  std::vector<uint8_t> cws(worker.begin(), worker.begin() + 8);
  // Only the signature's first letter changes; the version and the length field stay as they are,
  // since that length counts the uncompressed file.
  cws[0] = 'C';
  std::vector<uint8_t> body = swf::zlibCompress(std::vector<uint8_t>(worker.begin() + 8, worker.end()));
  cws.insert(cws.end(), body.begin(), body.end());
  return writeBundleFile(folder, "workers/vecl.swf", cws, error);
}

}  // namespace qz::content
