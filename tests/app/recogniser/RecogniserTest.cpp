// The recogniser's reading of area lists: the number rules (a leading minus,
// one comma between digits, at most six digits, 10 for what is no number),
// the area splitting of signs written too close, the model file's checks,
// and its accuracy on the held-out writing as qzrecognise reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/recogniser/DigitModel.h"
#include "app/recogniser/MessageJson.h"
#include "app/recogniser/Recogniser.h"

namespace qz::recogniser {
namespace {

std::vector<uint8_t> modelBytes() {
  std::ifstream in(defaultModelPath(), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Signs drawn by hand as polylines in a box 1 tall, placed on the board.
struct Sign {
  std::vector<std::vector<std::pair<double, double>>> strokes;
};

Sign spiral(double turns) {
  Sign s;
  s.strokes.emplace_back();
  for (int t = 0; t <= 60; ++t) {
    const double r = 0.5 * t / 60, a = t / 60.0 * turns * 2 * 3.14159265358979;
    s.strokes.back().push_back({0.5 + r * std::cos(a), 0.5 + r * std::sin(a)});
  }
  return s;
}

// A ring around (cx, cy) from angle a0 to a1, as 40 pieces.
std::vector<std::pair<double, double>> ring(double cx, double cy, double rx, double ry, double a0, double a1) {
  std::vector<std::pair<double, double>> line;
  for (int t = 0; t <= 40; ++t) {
    const double a = a0 + (a1 - a0) * t / 40;
    line.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return line;
}

// Four lines through one centre.
Sign star() {
  Sign s;
  for (int i = 0; i < 4; ++i) {
    const double a = 3.14159265358979 * i / 4 + 0.2, c = 0.5 * std::cos(a), d = 0.5 * std::sin(a);
    s.strokes.push_back({{0.5 - c, 0.5 - d}, {0.5 + c, 0.5 + d}});
  }
  return s;
}

const std::map<char, Sign>& signs() {
  static const std::map<char, Sign> table = {
      {'0', {{{{0.3, 0}, {0.08, 0.15}, {0, 0.5}, {0.08, 0.85}, {0.3, 1}, {0.52, 0.85}, {0.6, 0.5}, {0.52, 0.15}, {0.3, 0}}}}},
      {'1', {{{{0.1, 0.2}, {0.35, 0}, {0.35, 1}}}}},
      {'2', {{{{0.05, 0.2}, {0.25, 0}, {0.5, 0.05}, {0.58, 0.3}, {0.3, 0.65}, {0, 1}, {0.62, 1}}}}},
      {'4', {{{{0.45, 0}, {0, 0.65}, {0.65, 0.65}}, {{0.5, 0.3}, {0.5, 1}}}}},
      {'7', {{{{0, 0}, {0.6, 0}, {0.25, 1}}}}},
      {'-', {{{{0, 0.5}, {0.45, 0.52}}}}},
      {',', {{{{0.05, 0.92}, {-0.02, 1.12}}}}},
      // A 1 whose flag runs long and nearly flat, which reads as a 7 by its look alone.
      {'f', {{{{0.0, 0.1}, {0.3, 0}, {0.3, 1}}}}},
      // Letters and signs no digit is: an E of four lines, a #, an A and an H on two legs, a V of two lines.
      {'E', {{{{0, 0}, {0, 1}}, {{0, 0}, {0.55, 0}}, {{0, 0.5}, {0.45, 0.5}}, {{0, 1}, {0.55, 1}}}}},
      {'#', {{{{0.2, 0}, {0.15, 1}}, {{0.5, 0}, {0.45, 1}}, {{0, 0.33}, {0.65, 0.33}}, {{0, 0.66}, {0.65, 0.66}}}}},
      {'A', {{{{0, 1}, {0.35, 0}, {0.7, 1}}, {{0.15, 0.55}, {0.55, 0.55}}}}},
      {'H', {{{{0, 0}, {0, 1}}, {{0.6, 0}, {0.6, 1}}, {{0, 0.5}, {0.6, 0.5}}}}},
      {'V', {{{{0, 0}, {0.3, 1}}, {{0.3, 1}, {0.6, 0}}}}},
      // Digits as a child prints them, for the table of letters below.
      {'3', {{{{0.02, 0.12}, {0.25, 0}, {0.5, 0.08}, {0.52, 0.3}, {0.25, 0.48}, {0.55, 0.62}, {0.58, 0.85}, {0.3, 1}, {0.02, 0.9}}}}},
      {'5', {{{{0.55, 0}, {0.08, 0}, {0.05, 0.45}, {0.35, 0.4}, {0.58, 0.6}, {0.55, 0.88}, {0.3, 1}, {0.02, 0.9}}}}},
      {'6', {{{{0.5, 0.02}, {0.2, 0.2}, {0.03, 0.6}, {0.1, 0.92}, {0.32, 1}, {0.55, 0.85}, {0.5, 0.6}, {0.25, 0.55}, {0.05, 0.68}}}}},
      {'8', {{{{0.5, 0.12}, {0.3, 0}, {0.08, 0.1}, {0.1, 0.32}, {0.3, 0.48}, {0.55, 0.65}, {0.55, 0.9}, {0.3, 1}, {0.05, 0.9},
                {0.05, 0.68}, {0.3, 0.48}, {0.5, 0.32}, {0.5, 0.12}}}}},
      {'9', {{{{0.55, 0.15}, {0.3, 0}, {0.05, 0.12}, {0.05, 0.35}, {0.28, 0.48}, {0.55, 0.32}, {0.55, 0.1}, {0.55, 0.5}, {0.52, 1}}}}},
      // Letters as a child prints them, small ones filling the box: each came nearest a digit (b and e a 6, a
      // narrow A a 4, n 17, d 9) before the recogniser learnt letters.
      {'b', {{{{0.05, 0}, {0.05, 1}}, {{0.05, 0.6}, {0.2, 0.45}, {0.45, 0.48}, {0.6, 0.7}, {0.5, 0.95}, {0.25, 1}, {0.05, 0.9}}}}},
      {'e', {{{{0.05, 0.55}, {0.6, 0.55}, {0.55, 0.3}, {0.35, 0.15}, {0.12, 0.25}, {0.02, 0.55}, {0.1, 0.85}, {0.35, 1}, {0.6, 0.9}}}}},
      {'a', {{{{0.5, 0.2}, {0.3, 0.05}, {0.08, 0.2}, {0.05, 0.7}, {0.25, 0.95}, {0.5, 0.7}}, {{0.52, 0.05}, {0.52, 1}}}}},
      {'n', {{{{0.05, 0.3}, {0.05, 1}}, {{0.05, 0.55}, {0.25, 0.3}, {0.5, 0.35}, {0.55, 0.6}, {0.55, 1}}}}},
      {'h', {{{{0.05, 0}, {0.05, 1}}, {{0.05, 0.6}, {0.25, 0.42}, {0.5, 0.45}, {0.55, 0.65}, {0.55, 1}}}}},
      {'d', {{{{0.55, 0.55}, {0.3, 0.45}, {0.08, 0.6}, {0.05, 0.85}, {0.25, 1}, {0.55, 0.85}}, {{0.58, 0}, {0.58, 1}}}}},
      {'u', {{{{0.05, 0.3}, {0.05, 0.8}, {0.2, 1}, {0.45, 0.95}, {0.55, 0.7}}, {{0.55, 0.3}, {0.55, 1}}}}},
      {'y', {{{{0, 0.3}, {0.28, 0.7}}, {{0.55, 0.3}, {0.1, 1.1}}}}},
      {'k', {{{{0.05, 0}, {0.05, 1}}, {{0.5, 0.35}, {0.05, 0.7}, {0.55, 1}}}}},
      {'C', {{{{0.6, 0.12}, {0.4, 0}, {0.12, 0.1}, {0, 0.5}, {0.12, 0.9}, {0.4, 1}, {0.6, 0.88}}}}},
      {'P', {{{{0.05, 1}, {0.05, 0}, {0.4, 0.02}, {0.58, 0.2}, {0.45, 0.42}, {0.05, 0.5}}}}},
      {'R', {{{{0.05, 1}, {0.05, 0}, {0.4, 0.02}, {0.58, 0.2}, {0.45, 0.42}, {0.05, 0.5}, {0.55, 1}}}}},
      {'U', {{{{0.05, 0}, {0.05, 0.7}, {0.2, 0.97}, {0.45, 0.97}, {0.6, 0.7}, {0.6, 0}}}}},
      {'Y', {{{{0, 0}, {0.3, 0.5}, {0.6, 0}}, {{0.3, 0.5}, {0.3, 1}}}}},
      {'N', {{{{0.05, 1}, {0.05, 0}, {0.55, 1}, {0.55, 0}}}}},
      // A ring with a dot in it (read as 6), an oval with a dash in it (read as 0) and a face of nose and mouth (read
      // as 6) before strokes inside a ring refused them.
      {'(', {{ring(0.5, 0.5, 0.5, 0.5, -1.6, 4.7), ring(0.45, 0.62, 0.08, 0.08, 0, 6.3)}}},
      {'[', {{ring(0.35, 0.5, 0.35, 0.5, -1.6, 4.7), {{0.33, 0.45}, {0.37, 0.55}}}}},
      {')', {{ring(0.5, 0.5, 0.5, 0.5, -1.6, 4.7), {{0.5, 0.42}, {0.48, 0.58}}, {{0.3, 0.7}, {0.5, 0.78}, {0.7, 0.7}}}}},
      // Spirals of 1.6 and 1.8 turns, wound out from the middle.
      {'s', spiral(1.6)},
      {'S', spiral(1.8)},
      // Four lines through one centre, and a ring with a small ring inside it.
      {'*', star()},
      {'o', {{ring(0.5, 0.5, 0.45, 0.5, -1.6, 4.7), ring(0.45, 0.55, 0.15, 0.2, 0, 6.3)}}},
  };
  return table;
}

// Writes `text` from x = 200, 120 units tall: each sign's points every few units, one area per sign unless
// `close` puts the signs so near that they share an area.
std::vector<Area> written(const std::string& text, bool close = false) {
  std::vector<Area> areas;
  double x = 200;
  const double h = 120, top = 300;
  for (char c : text) {
    const Sign& s = signs().at(c);
    Area a;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& line : s.strokes) {
      std::vector<double> flat;
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        for (int k = 0; k < 8; ++k) {
          double u = k / 8.0;
          flat.push_back(x + h * (line[i].first + (line[i + 1].first - line[i].first) * u));
          flat.push_back(top + h * (line[i].second + (line[i + 1].second - line[i].second) * u));
        }
      }
      flat.push_back(x + h * line.back().first);
      flat.push_back(top + h * line.back().second);
      for (size_t i = 0; i < flat.size(); i += 2) {
        minX = std::min(minX, flat[i]);
        maxX = std::max(maxX, flat[i]);
        minY = std::min(minY, flat[i + 1]);
        maxY = std::max(maxY, flat[i + 1]);
      }
      a.strokes.push_back(std::move(flat));
    }
    a.left = minX - 12;
    a.right = maxX + 12;
    a.top = minY - 12;
    a.bottom = maxY + 12;
    if (close && !areas.empty()) {
      for (auto& st : a.strokes) areas.back().strokes.push_back(std::move(st));
      areas.back().right = a.right;
    } else {
      areas.push_back(std::move(a));
    }
    x = maxX + (c == '-' || c == ',' ? 25 : 30);
  }
  return areas;
}

Answer answer(std::initializer_list<int32_t> digits, int32_t minus = 0, int32_t comma = -1) {
  Answer a;
  a.fill(-1);
  a[0] = kReadable;
  size_t i = 1;
  for (int32_t d : digits) a[i++] = d;
  a[7] = minus;
  a[8] = comma;
  return a;
}

class RecogniserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes = modelBytes();
    std::string error;
    ASSERT_TRUE(r_.loadModel(bytes.data(), bytes.size(), &error)) << defaultModelPath() << ": " << error;
  }
  Recogniser r_;
};

TEST_F(RecogniserTest, ReadsNumbersWithTheirSignAndCommaAndRefusesWhatIsNoNumber) {
  const Answer no = notANumber();
  struct Case {
    const char* text;
    bool close;
    Answer expected;
  } cases[] = {
      {"7", false, answer({7})},
      {"42", false, answer({4, 2})},
      {"-7", false, answer({7}, 1)},
      {"-12", false, answer({1, 2}, 1)},
      {"1,2", false, answer({1, 2}, 0, 1)},
      {"20,7", false, answer({2, 0, 7}, 0, 2)},
      {"-0,4", false, answer({0, 4}, 1, 1)},
      {"142072", false, answer({1, 4, 2, 0, 7, 2})},
      // Signs written so close that the board put them in one area are read apart.
      {"10", true, answer({1, 0})},
      {"247", true, answer({2, 4, 7})},
      // Ones spaced as people write them are a number, not hatching.
      {"1111", false, answer({1, 1, 1, 1})},
      // Seven digits do not fit the answer.
      {"1420724", false, no},
      // A minus after a digit, a comma without digits on both sides, two commas, a lone minus.
      {"7-", false, no},
      {",7", false, no},
      {"7,", false, no},
      {"1,2,4", false, no},
      {"-", false, no},
  };
  for (const Case& c : cases) EXPECT_EQ(r_.recognise(written(c.text, c.close)), c.expected) << c.text;
  EXPECT_EQ(r_.recognise({}), no) << "an empty list";
}

// Each of these read as a digit before its rule: the E as a 5; the #, A and H as a 4; the V and the four lines
// as 11; the spirals and the ring in a ring as 0; the flagged 1 as a 7.
TEST_F(RecogniserTest, LettersAndShortSpiralsAreNoNumberAndAFlaggedOneIsAOne) {
  const Answer no = notANumber();
  struct Case {
    const char* text;
    Answer expected;
  } cases[] = {
      {"E", no},  // three flat bars
      {"#", no},  // four pairs of lines crossing
      {"A", no},  // two legs far apart
      {"H", no},
      {"V", no},  // two 1s whose ends meet
      {"s", no},  // a stroke winding around its own end
      {"S", no},
      {"*", no},  // cut into two halves, one inside the other
      {"o", no},  // a 0 with ink in its middle, and no 6 or 9 near
      {"f", answer({1})},  // a bar this short is a flag
      {"7", answer({7})},
      {"f7", answer({1, 7})},
      {"4", answer({4})},
      {"-f", answer({1}, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(r_.recognise(written(c.text)), c.expected) << c.text;
}

// Letters and a digit written beside a letter are no number; the digits and numbers written with the same hand
// are read.
TEST_F(RecogniserTest, LettersAndLettersBesideDigitsAreRefusedWhereDigitsAreRead) {
  const Answer no = notANumber();
  struct Case {
    const char* text;
    Answer expected;
  } cases[] = {
      {"b", no},   {"e", no},   {"a", no},   {"n", no},   {"h", no},   {"d", no},   {"u", no},   {"y", no},
      {"k", no},   {"C", no},   {"P", no},   {"R", no},   {"U", no},   {"Y", no},   {"N", no},   {"3b", no},
      {"e7", no},  {"1n", no},  {"4d", no},  {"5h", no},  {"a9", no},  {"2u", no},
      {"3", answer({3})},       {"5", answer({5})},       {"6", answer({6})},       {"8", answer({8})},
      {"9", answer({9})},       {"69", answer({6, 9})},   {"305", answer({3, 0, 5})},
      {"-5,3", answer({5, 3}, 1, 1)},                     {"-12,8", answer({1, 2, 8}, 1, 2)},
      {"-9,06", answer({9, 0, 6}, 1, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(r_.recognise(written(c.text)), c.expected) << c.text;
}

// A ring with a stroke of its own inside (a dot in a circle, read as 6, or a face) is no digit; the loops of digits
// are empty.
TEST_F(RecogniserTest, ARingWithMarksInsideIsNoDigit) {
  for (const char* text : {"(", "[", ")"}) EXPECT_EQ(r_.recognise(written(text)), notANumber()) << text;
  EXPECT_EQ(r_.recognise(written("0689")), answer({0, 6, 8, 9}));
}

TEST_F(RecogniserTest, AScribbleOrAStrokeOfNothingIsNoNumber) {
  // A dense zigzag, a lone dot of two equal points, a stroke with values that are no number.
  Area zigzag;
  std::vector<double> z;
  for (int i = 0; i < 14; ++i) {
    z.push_back(300 + (i % 2) * 140);
    z.push_back(300 + i * 10);
  }
  zigzag.strokes = {z};
  Area dot;
  dot.strokes = {{400, 400, 400, 400}};
  Area broken;
  broken.strokes = {{NAN, 1, 2, INFINITY}};
  // Five lines through one centre: no digit takes more than two lines that each cross the whole sign.
  Area star;
  for (int i = 0; i < 5; ++i) {
    const double t = 3.14159265358979 * i / 5 + 0.4, c = std::cos(t), s = std::sin(t);
    std::vector<double> line;
    for (int k = 0; k <= 20; ++k) {
      line.push_back(370 + 70 * c * (k / 10.0 - 1));
      line.push_back(360 + 70 * s * (k / 10.0 - 1));
    }
    star.strokes.push_back(line);
  }
  // Hatching: five slanted lines a fifth of their height apart, which would read as a row of ones.
  Area hatching;
  for (int i = 0; i < 5; ++i) {
    std::vector<double> line;
    for (int k = 0; k <= 20; ++k) {
      line.push_back(300 + 24 * i + 10 - k);
      line.push_back(300 + 6 * k);
    }
    hatching.strokes.push_back(line);
  }
  for (const Area& a : {zigzag, dot, broken, star, hatching}) EXPECT_EQ(r_.recognise({a}), notANumber());
}

// A slow pen on whole pixels moves in unit steps, the steep ones all upright: the slope of its lines is still found,
// so a slanted stroke stands upright as the same stroke written briskly does (it kept all its slant).
TEST(RecogniserUprightTest, ASlantedLineOnWholePixelsStandsUprightAsWrittenBriskly) {
  for (double slope : {-0.3, 0.2}) {
    std::vector<Point> brisk, slow;
    for (int y = 0; y <= 100; y += 10) brisk.push_back({100 + slope * y, 100.0 + y});
    for (int y = 0; y <= 100; ++y) {
      const Point p{std::round(100 + slope * y), 100.0 + y};
      if (!slow.empty() && p.x != slow.back().x) slow.push_back({p.x, slow.back().y});  // the step across
      slow.push_back(p);
    }
    for (const auto* line : {&brisk, &slow}) {
      double x0 = 1e9, x1 = -1e9;
      const Strokes stood = upright({*line}, true);
      for (const Point& p : stood[0]) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
      }
      EXPECT_LT(x1 - x0, 4) << "slope " << slope << (line == &slow ? ", whole pixels" : ", brisk");
    }
  }
}

TEST(RecogniserModelTest, AModelReadsBackAsWrittenAndDamagedBytesAreRefused) {
  std::vector<uint8_t> bytes = modelBytes();
  ASSERT_GT(bytes.size(), 20u);
  Recogniser r;
  EXPECT_FALSE(r.hasModel());
  EXPECT_EQ(r.recognise(written("42")), notANumber()) << "no model, no reading";
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3), wrongMagic = bytes, badLabel = bytes, nan = bytes;
  wrongMagic[0] = 'X';
  badLabel[60] = 11;
  nan[27] = 0x7F;
  nan[26] = 0xC0;
  nan[25] = 0;
  nan[24] = 0;
  for (const auto* b : {&cut, &wrongMagic, &badLabel, &nan}) {
    std::string error;
    EXPECT_FALSE(r.loadModel(b->data(), b->size(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(r.hasModel());
  }
  EXPECT_FALSE(r.loadModel(nullptr, 0));
  // Templates of letters belong to a model of version 3; the build's model has them and writes back unchanged.
  std::vector<uint8_t> lettersInVersion2 = bytes;
  lettersInVersion2[4] = 2;
  EXPECT_FALSE(r.loadModel(lettersInVersion2.data(), lettersInVersion2.size()));
  DigitModel model;
  std::string error;
  ASSERT_TRUE(model.read(bytes.data(), bytes.size(), &error)) << error;
  EXPECT_EQ(bytes[4], 3);
  EXPECT_EQ(std::count(model.labels.begin(), model.labels.end(), kLetterLabel) > 0, true);
  EXPECT_EQ(model.write(), bytes);
  ASSERT_TRUE(r.loadModel(bytes.data(), bytes.size()));
  EXPECT_EQ(r.recognise(written("42")), answer({4, 2}));
}

TEST(RecogniserJsonTest, MessagesAreReadAsTheBoardSendsThemAndOtherTextIsRefused) {
  std::vector<std::vector<Area>> messages;
  std::string error;
  ASSERT_TRUE(readMessages(" [ [], [[[[1,2,3.5,-4e1]], 0, 1, 2, 3, 999]] ]\n", messages, &error)) << error;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].empty());
  ASSERT_EQ(messages[1].size(), 1u);
  EXPECT_EQ(messages[1][0].strokes, (std::vector<std::vector<double>>{{1, 2, 3.5, -40}}));
  EXPECT_EQ(messages[1][0].bottom, 3);
  EXPECT_EQ(messages[1][0].spriteIndex, 999u);
  for (const char* bad : {"", "[", "{}", "[[[[1,2]],0,1,2,3]]", "[[[[1,\"a\"]],0,1,2,3,0]]", "[] x", "[[[[1,2]],0,1,2,3,0]],"}) {
    messages.clear();
    error.clear();
    EXPECT_FALSE(readMessages(bad, messages, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  EXPECT_EQ(answerJson(answer({4, 2})), "[0,4,2,-1,-1,-1,-1,0,-1]");
}

#if defined(QZ_RECOGNISE_TOOL) && defined(QZ_HELDOUT_DIR)
// One held-out set through the command-line tool: the answers it prints beside the ones expected.
struct SetResult {
  std::vector<std::string> got, want;
};
SetResult runSet(const std::string& name, const std::string& folder = QZ_HELDOUT_DIR) {
  SetResult r;
  FILE* p = popen(("'" QZ_RECOGNISE_TOOL "' '" + folder + "/" + name + ".json'").c_str(), "r");
  if (p) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) r.got.emplace_back(line, strcspn(line, "\n"));
    pclose(p);
  }
  std::ifstream in(folder + "/" + name + ".expected");
  for (std::string line; std::getline(in, line);) r.want.push_back(line);
  return r;
}

// The held-out writing is made by other generators than the templates (tests/app/CMakeLists.txt); the figures
// are printed, and each must stay at least where the recogniser stands today.
TEST(RecogniserAccuracyTest, HeldOutWritingIsReadAsWellAsBefore) {
  struct Goal {
    const char* set;
    double floor;
  } goals[] = {{"digits", 0.985}, {"whole", 0.93}, {"negative", 0.955}, {"decimal", 0.915}, {"scribbles", 0.97}};
  for (const Goal& g : goals) {
    SetResult r = runSet(g.set);
    ASSERT_EQ(r.got.size(), r.want.size()) << g.set;
    ASSERT_FALSE(r.want.empty()) << g.set;
    size_t right = 0;
    std::map<char, std::pair<int, int>> perDigit;
    for (size_t i = 0; i < r.got.size(); ++i) {
      bool ok = std::string(g.set) == "scribbles" ? r.got[i].rfind("[10,", 0) == 0 : r.got[i] == r.want[i];
      right += ok;
      if (std::string(g.set) == "digits") {
        auto& d = perDigit[r.want[i][3]];
        d.first += ok;
        d.second += 1;
      }
    }
    double share = double(right) / double(r.want.size());
    std::printf("held-out %-9s %5zu of %5zu  %5.1f%%\n", g.set, right, r.want.size(), 100 * share);
    for (const auto& [digit, n] : perDigit)
      std::printf("  digit %c %4d of %4d  %5.1f%%\n", digit, n.first, n.second, 100.0 * n.first / n.second);
    EXPECT_GE(share, g.floor) << g.set;
  }
}

#ifdef QZ_WRITERS_DIR
// The writers' held-out set (content/app/recogniser/make_writers.py): letters in print and cursive, letters beside
// digits and scribbles are refused, digits and numbers read; the figures per set and per writer are printed.
TEST(RecogniserAccuracyTest, TheWritersLettersAreRefusedAndTheirNumbersRead) {
  struct Goal {
    const char* set;
    bool refused;
    double floor;
  } goals[] = {{"digits", false, 0.99},  {"whole", false, 0.98},   {"negdecimal", false, 0.95}, {"letters", true, 0.965},
               {"cursive", true, 0.96}, {"mixes", true, 0.97},    {"scribbles", true, 0.97}};
  for (const Goal& g : goals) {
    SetResult r = runSet(g.set, QZ_WRITERS_DIR);
    ASSERT_EQ(r.got.size(), r.want.size()) << g.set;
    ASSERT_FALSE(r.want.empty()) << g.set;
    std::ifstream kinds(QZ_WRITERS_DIR "/" + std::string(g.set) + ".kinds");
    std::map<std::string, std::pair<int, int>> perWriter;
    size_t right = 0;
    for (size_t i = 0; i < r.got.size(); ++i) {
      const bool ok = g.refused ? r.got[i].rfind("[10,", 0) == 0 : r.got[i] == r.want[i];
      right += ok;
      std::string kind;
      std::getline(kinds, kind);
      auto& w = perWriter[kind.substr(0, kind.find(' '))];
      w.first += ok;
      w.second += 1;
    }
    const double share = double(right) / double(r.want.size());
    std::printf("writers %-10s %5zu of %5zu  %5.1f%%  ", g.set, right, r.want.size(), 100 * share);
    for (const auto& [writer, n] : perWriter) std::printf(" %s %d/%d", writer.c_str(), n.first, n.second);
    std::printf("\n");
    EXPECT_GE(share, g.floor) << g.set;
  }
}
#endif
#endif

}  // namespace
}  // namespace qz::recogniser
