// The application's content as the build makes it, read back by outside
// readers: every picture of the design sheet through libpng at its size,
// every sound through libmad (length and level), the font sources' coverage.
#include <gtest/gtest.h>
#include <mad.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef QZ_APP_CONTENT_DIR
namespace qz {
namespace {

struct SheetPicture {
  std::string stem;
  int width = 0, height = 0;
  std::string constant;
};

std::vector<SheetPicture> readDesignSheet() {
  std::vector<SheetPicture> out;
  std::ifstream in(QZ_APP_CONTENT_SOURCES "/pictures.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    SheetPicture p;
    fields >> p.stem >> p.width >> p.height >> p.constant;
    out.push_back(p);
  }
  return out;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppContentTest, EveryPictureOfTheSheetIsRenderedAtItsSizeWithInk) {
  std::vector<SheetPicture> sheet = readDesignSheet();
  ASSERT_FALSE(sheet.empty());
  std::set<std::string> stems, constants;
  for (const SheetPicture& p : sheet) {
    EXPECT_TRUE(stems.insert(p.stem).second) << "stem twice: " << p.stem;
    EXPECT_TRUE(constants.insert(p.constant).second) << "constant twice: " << p.constant;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::string path = std::string(QZ_APP_CONTENT_DIR "/pictures/") + p.stem + ".png";
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << path;
    EXPECT_EQ(int(image.width), p.width) << p.stem;
    EXPECT_EQ(int(image.height), p.height) << p.stem;
    size_t inked = 0;
    for (size_t i = 3; i < pixels.size(); i += 4) inked += pixels[i] > 128;
    // Even the smallest mark (a trace dot) covers a few percent of its picture.
    EXPECT_GT(inked * 50, size_t(p.width) * size_t(p.height)) << p.stem << " is nearly empty";
  }
  // The roles the screens name: every digit in three colours, all level buttons, the backgrounds.
  for (int d = 0; d <= 9; ++d) {
    for (const char* suffix : {"", "W", "R"}) {
      EXPECT_TRUE(constants.count("Img" + std::to_string(d) + suffix)) << d << suffix;
    }
  }
  for (int n = 1; n <= 14; ++n) {
    EXPECT_TRUE(constants.count("ImgBtn_" + std::to_string(n)) && constants.count("ImgBtn_" + std::to_string(n) + "_H"));
    EXPECT_EQ(constants.count("ImgBtn_" + std::to_string(n) + "_Disabled"), n == 1 ? 0u : 1u);
  }
  for (const char* k : {"ImgBg", "ImgBgPromo", "ImgBgBottom", "ImgBtnClose", "ImgBtnCloseTop", "ImgLock",
                        "AppConfig.CustomBackground"}) {
    EXPECT_TRUE(constants.count(k)) << k;
  }
  EXPECT_EQ(fileBytes(QZ_APP_CONTENT_DIR "/contact_sheet.png").size() > 1000, true);
}

struct DecodedSound {
  double seconds = 0;
  double peak = 0;  // 0..1 of full scale
  int rate = 0;
  int channels = 0;
};

DecodedSound decodeMp3(const std::vector<uint8_t>& bytes) {
  DecodedSound out;
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, bytes.data(), bytes.size());
  size_t samples = 0;
  for (;;) {
    if (mad_frame_decode(&frame, &stream) != 0) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;
    }
    mad_synth_frame(&synth, &frame);
    out.rate = int(synth.pcm.samplerate);
    out.channels = synth.pcm.channels;
    samples += synth.pcm.length;
    for (unsigned i = 0; i < synth.pcm.length; ++i) {
      out.peak = std::max(out.peak, std::fabs(mad_f_todouble(synth.pcm.samples[0][i])));
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  if (out.rate) out.seconds = double(samples) / out.rate;
  return out;
}

constexpr const char* kWordStems[] = {"minus", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "plus",
                                      "gleich", "gutgemacht", "klasse", "spitze", "super", "dasstimmt", "ganaurichtig"};
constexpr const char* kEffectStems[] = {"trash", "poof", "explosion", "whoosh", "click", "won", "lost",
                                        "split", "timeWarpEnabled", "timeWarp", "endTimeWarp", "pong", "star", "success"};

TEST(AppContentTest, EverySoundDecodesWithALengthAndLevelFitForAChild) {
  struct Row {
    std::string path;
    double minSeconds, maxSeconds;
  };
  std::vector<Row> rows;
  // A word lasts long enough to be heard and short enough to follow the task; an effect is shorter still.
  for (const char* stem : kWordStems) {
    rows.push_back({std::string("de/") + stem, 0.3, 2.5});
    rows.push_back({std::string("en/") + stem, 0.3, 2.5});
  }
  for (const char* stem : kEffectStems) rows.push_back({std::string("fx/") + stem, 0.1, 1.5});
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = fileBytes(std::string(QZ_APP_CONTENT_DIR "/sounds/") + row.path + ".mp3");
    ASSERT_FALSE(bytes.empty()) << row.path;
    DecodedSound s = decodeMp3(bytes);
    EXPECT_EQ(s.rate, 22050) << row.path;
    EXPECT_EQ(s.channels, 1) << row.path;
    EXPECT_GE(s.seconds, row.minSeconds) << row.path;
    EXPECT_LE(s.seconds, row.maxSeconds) << row.path;
    // Normalised to -7 dBFS: loud enough on a tablet speaker, and two sounds at once stay under full scale.
    double db = 20 * std::log10(std::max(s.peak, 1e-9));
    EXPECT_GT(db, -10.5) << row.path;
    EXPECT_LE(db, -6.5) << row.path;
  }
  // The two word sets are separate recordings.
  for (const char* stem : kWordStems) {
    EXPECT_NE(fileBytes(std::string(QZ_APP_CONTENT_DIR "/sounds/de/") + stem + ".mp3"),
              fileBytes(std::string(QZ_APP_CONTENT_DIR "/sounds/en/") + stem + ".mp3"))
        << stem;
  }
}

TEST(AppContentTest, FontSourcesCoverDigitsLatinAndCyrillic) {
  for (const char* font : {"main", "main_ru"}) {
    std::ifstream in(std::string(QZ_APP_CONTENT_DIR "/fonts/") + font + ".glyphs");
    std::set<int> codes;
    std::string line;
    while (std::getline(in, line)) {
      int code = 0;
      if (std::sscanf(line.c_str(), "glyph %d", &code) == 1) codes.insert(code);
    }
    for (int c : {int('0'), int('9'), int('+'), int('-'), int('='), int('?'), int('A'), int('z'), 0xE4, 0xDF, 0x410, 0x44F, 0x401, 0x451}) {
      EXPECT_TRUE(codes.count(c)) << font << " lacks " << c;
    }
  }
}

}  // namespace
}  // namespace qz
#endif  // QZ_APP_CONTENT_DIR: the build makes the content when its tools are installed
