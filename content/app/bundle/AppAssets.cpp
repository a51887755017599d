/*
 * Builds the ordered list of embedded assets that the SWF writer and the source generators both
 * walk. Pictures come from the sheet; effects, spoken words, fonts and the binary block come from
 * fixed tables and literals. The order matters, because character ids are dealt out by position
 * only once the list is complete. Class names are a pure function of stem and constant, so every
 * consumer of the list sees the same ones.
 */
#include "AppAssets.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "abcgen/Sha1.h"

namespace qz::content {

// The SHA-1 digest of the constant is split: bytes 0 to 15 become 32 hex digits, bytes 16 to 19 a
// big-endian number. The stem is not hashed, so two assets sharing both stem and constant would
// get the same name.
std::string assetClassName(const std::string& stem, const std::string& constant) {
  // The suffix only keeps classes of one stem apart (each spoken word exists
  // twice); it is derived from the constant so that it is the same on every build.
  std::array<uint8_t, 20> d = abcgen::sha1(reinterpret_cast<const uint8_t*>(constant.data()), constant.size());
  char hex[41];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[size_t(i)]);
  // The mask clears the top bit, so the decimal part lies between 0 and 2147483647.
  uint32_t number = (uint32_t(d[16]) << 24 | uint32_t(d[17]) << 16 | uint32_t(d[18]) << 8 | d[19]) & 0x7FFFFFFF;
  return stem + "$" + std::string(hex, 32) + std::to_string(number);
}

namespace {

struct Word {
  const char* stem;
  const char* suffix;  // DeSnd<suffix>, EnSnd<suffix>
};
// The word list in the catalogue's order: numbers 1 to 10, plus, minus, equals, the praise words.
constexpr Word kWords[] = {{"d1", "1"},         {"d2", "2"},          {"d3", "3"},           {"d4", "4"},
                           {"d5", "5"},         {"d6", "6"},          {"d7", "7"},           {"d8", "8"},
                           {"d9", "9"},         {"d10", "10"},        {"plus", "Plus"},      {"minus", "Minus"},
                           {"gleich", "Equals"}, {"gutgemacht", "Success1"}, {"klasse", "Success2"},
                           {"spitze", "Success3"}, {"super", "Success4"}, {"dasstimmt", "Success5"},
                           {"ganaurichtig", "Success6"}};
struct Effect {
  const char* stem;
  const char* constant;
};
constexpr Effect kEffects[] = {{"trash", "SndTrash"}, {"poof", "SndPoof"}, {"explosion", "SndExplosion"},
                               {"whoosh", "SndWhoosh"}, {"click", "SndClick"}, {"won", "SndWon"},
                               {"lost", "SndLost"}, {"split", "SndSplit"}, {"timeWarpEnabled", "SndTimeWarpEnabled"},
                               {"timeWarp", "SndTimeWarp"}, {"endTimeWarp", "SndEndTimeWarp"}, {"pong", "SndPong"},
                               {"star", "SndStar"}, {"success", "SndSuccess"}};

}  // namespace

// An id is a list position, so a picture added to the sheet shifts all later assets: with 40
// pictures the first effect is character 41, with 41 pictures it is 42.
std::vector<AppAsset> appAssets(const std::string& sheetPath, std::string& error) {
  std::vector<AppAsset> out;
  std::ifstream in(sheetPath);
  if (!in) {
    error = "cannot read " + sheetPath;
    return {};
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Skipped lines still count in lineNo, so the error names the line as an editor shows it.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    AppAsset a;
    std::string stem;
    if (!(fields >> stem >> a.width >> a.height >> a.constant) || a.width <= 0 || a.height <= 0) {
      error = sheetPath + ":" + std::to_string(lineNo) + ": expected: stem width height constant";
      return {};
    }
    a.kind = AssetKind::Picture;
    a.className = assetClassName(stem + "_png", a.constant);
    a.file = "pictures/" + stem + ".png";
    out.push_back(a);
  }
  for (const Effect& e : kEffects) {
    out.push_back({e.constant, assetClassName(std::string(e.stem) + "_mp3", e.constant), AssetKind::Sound,
                   std::string("sounds/fx/") + e.stem + ".mp3"});
  }
  // Both languages share stems, so "d1" yields DeSnd1 from sounds/de/d1.mp3 and EnSnd1 from
  // sounds/en/d1.mp3, both with the class stem "d1_mp3".
  for (const char* lang : {"De", "En"}) {
    for (const Word& w : kWords) {
      std::string constant = std::string(lang) + "Snd" + w.suffix;
      out.push_back({constant, assetClassName(std::string(w.stem) + "_mp3", constant), AssetKind::Sound,
                     std::string("sounds/") + (lang[0] == 'D' ? "de/" : "en/") + w.stem + ".mp3"});
    }
  }
  out.push_back({"MathShotDigitFont", assetClassName("main_ttf", "MathShotDigitFont"), AssetKind::Font,
                 "fonts/main.glyphs"});
  out.push_back({"MathShotDigitFontRu", assetClassName("main_ru_ttf", "MathShotDigitFontRu"), AssetKind::Font,
                 "fonts/main_ru.glyphs"});
  // buildAppSwf never opens this path; for a Binary asset it embeds the worker SWF it has just
  // built.
  out.push_back({"VectorCollector", assetClassName("vecl_dat", "VectorCollector"), AssetKind::Binary, "vecl.dat"});
  // Ids start at 1 because buildAppSwf binds character 0 to the document class Main.
  for (size_t i = 0; i < out.size(); ++i) out[i].character = uint16_t(i + 1);
  return out;
}

}  // namespace qz::content
