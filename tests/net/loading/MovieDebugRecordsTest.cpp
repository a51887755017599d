// A loaded movie's debugger records: the step depth each step mode leaves
// and what a debugger is told, breakpoints and their changes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/loading/MovieDebugRecords.h"

namespace qz::net {
namespace {

// Checks the records' step depth and breakpoint state directly, and checks what they announce
// through a debugger that writes each callback down as a string. Installing is static, so a test
// chooses by scope when that debugger can hear anything.
struct RecordingDebugger final : LoadedMovieDebugger {
  void breakpointAdded(const void*, int32_t record) override { heard.push_back("break " + std::to_string(record)); }
  void stepModeSet(bool setSecond) override { heard.push_back(setSecond ? "step, second set" : "step"); }
  std::vector<std::string> heard;
};

// Declare it after the debugger it points to: it is then destroyed first, and null is installed
// before the debugger dies.
struct Installed {
  explicit Installed(LoadedMovieDebugger* d) { LoadedMovieDebugger::install(d); }
  ~Installed() { LoadedMovieDebugger::install(nullptr); }
};

TEST(MovieDebugRecordsTest, EachStepModeLeavesItsDepth) {
  struct Row {
    int32_t from;
    int32_t kind;
    int32_t depth;
    const char* told;
  } rows[] = {
      {3, 1, 2, "step, second set"}, {1, 1, 1, "step, second set"}, {0, 2, 1, "step, second set"},
      {2, 2, 2, "step, second set"}, {5, 0, 0, "step, second set"}, {5, 3, 0, "step"},
      {5, 4, 7, "step"},             {5, 9, 5, "step, second set"},
  };
  RecordingDebugger debugger;
  Installed installed(&debugger);
  for (const Row& row : rows) {
    MovieDebugRecords records;
    // Saves 7 before the row's own depth goes in, so that kind 4 can show it restores the saved
    // depth: from 5 it ends at 7, not 5.
    records.setStepDepth(7);
    records.saveStepDepth();
    records.setStepDepth(row.from);
    // Emptied here so that the count of one below covers setStepMode alone.
    debugger.heard.clear();
    records.setStepMode(nullptr, row.kind);
    EXPECT_EQ(records.stepDepth(), row.depth) << row.from << " " << row.kind;
    ASSERT_EQ(debugger.heard.size(), 1u);
    EXPECT_EQ(debugger.heard[0], row.told) << row.kind;
  }
}

TEST(MovieDebugRecordsTest, BreakpointsAreToldAndChangeUntilReported) {
  RecordingDebugger debugger;
  MovieDebugRecords records;
  EXPECT_FALSE(records.hasBreakpointChanges());
  records.addBreakpoint(nullptr, 4);  // nobody to tell
  {
    Installed installed(&debugger);
    records.addBreakpoint(nullptr, 9);
  }
  // Breakpoint 4 is not replayed when a debugger is installed later.
  EXPECT_EQ(debugger.heard, std::vector<std::string>{"break 9"});
  EXPECT_TRUE(records.hasBreakpointChanges());
  records.markBreakpointsReported();
  EXPECT_FALSE(records.hasBreakpointChanges());
  records.clear();
  EXPECT_FALSE(records.hasBreakpointChanges());
  EXPECT_EQ(records.stepDepth(), 0);
}

}  // namespace
}  // namespace qz::net
