/*
 * These tests check which lines pass the category mask and reach the installed sink, and in what
 * form. The mask and the sink are process-wide, so the fixture resets both around each test and
 * collects the lines in one global vector.
 */
#include "memory/platform/CategoryLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

struct Line {
  int category;
  std::string text;
};
std::vector<Line> gLines;
// Copies the text, so a recorded line doesn't depend on the caller's buffer.
void recordLine(int category, const char* line) { gLines.push_back({category, line}); }

class CategoryLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    setLogCategoryMask(0);
    setCategoryLogSink(recordLine);
  }
  void TearDown() override {
    setCategoryLogSink(nullptr);
    setLogCategoryMask(0);
  }
};

TEST_F(CategoryLogTest, NothingIsWrittenUntilTheCategoryIsOn) {
  logToCategoryFile(kLogCategoryThreads, "thread %s started", "Worker");
  EXPECT_TRUE(gLines.empty());

  setLogCategoryEnabled(kLogCategoryThreads, true);
  logToCategoryFile(kLogCategoryThreads, "thread %s started", "Worker");
  // Category 3 is still off, so only the line before it arrives.
  logToCategoryFile(3, "other category %d", 3);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].category, kLogCategoryThreads);
  EXPECT_EQ(gLines[0].text, "thread Worker started");

  setLogCategoryEnabled(kLogCategoryThreads, false);
  logToCategoryFile(kLogCategoryThreads, "after");
  EXPECT_EQ(gLines.size(), 1u);
}

TEST_F(CategoryLogTest, MaskAndOutOfRangeCategories) {
  // 0x5 is binary 101: categories 0 and 2 are on, 1 is off.
  setLogCategoryMask(0x5);
  EXPECT_TRUE(isLogCategoryEnabled(0));
  EXPECT_FALSE(isLogCategoryEnabled(1));
  EXPECT_TRUE(isLogCategoryEnabled(2));
  // Neither number may touch a bit. If 40 wrapped round to 8, the mask would read 0x105.
  setLogCategoryEnabled(40, true);
  setLogCategoryEnabled(-1, true);
  EXPECT_EQ(logCategoryMask(), 0x5u);
  EXPECT_FALSE(isLogCategoryEnabled(40));
  logToCategoryFile(40, "ignored");
  logToCategoryFile(-1, "ignored");
  EXPECT_TRUE(gLines.empty());
}

TEST_F(CategoryLogTest, LongLinesAreCutNotOverrun) {
  setLogCategoryEnabled(1, true);
  std::string big(5000, 'x');
  logToCategoryFile(1, "%s", big.c_str());
  ASSERT_EQ(gLines.size(), 1u);
  // Of the 5000 characters, the first 2047 arrive and the rest is dropped.
  EXPECT_EQ(gLines[0].text, std::string(2047, 'x'));
}

TEST_F(CategoryLogTest, NoSinkWritesNothing) {
  setCategoryLogSink(nullptr);
  setLogCategoryEnabled(2, true);
  logToCategoryFile(2, "dropped");
  EXPECT_TRUE(gLines.empty());
}

}  // namespace
}  // namespace qz
