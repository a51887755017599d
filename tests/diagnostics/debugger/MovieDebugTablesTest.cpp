// A movie's debug tables read from a debug file that a python writer made
// from the format, the breakpoints and register names they give, files cut
// at every length, and the break check's decisions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diagnostics/debugger/MovieDebugTables.h"

namespace qz {
namespace {

std::vector<uint8_t> writtenDebugFile(int version) {
  std::string dir = ::testing::TempDir() + "swdXXXXXX";
  if (!::mkdtemp(dir.data())) return {};
  const std::string path = dir + "/movie.swd";
  const std::string cmd = std::string("python3 '") + QZ_SWD_WRITER + "' '" + path + "' " + std::to_string(version);
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
  return bytes;
}

constexpr uint32_t word(uint32_t script, uint32_t line) { return (line << 16) | script; }

TEST(MovieDebugTables, ReadsTheWrittenFile) {
  const std::vector<uint8_t> file = writtenDebugFile(7);
  ASSERT_GT(file.size(), 4u);
  DebugScriptCounter counter;
  MovieDebugTables t(counter);
  EXPECT_EQ(t.readDebugFile(file.data(), file.size()), MovieDebugTables::ReadResult::kRead);
  ASSERT_EQ(t.scripts().size(), 2u);
  const DebugScriptRecord* main = t.findDebugScript(1);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->moduleId, 100u);
  EXPECT_EQ(main->name, "Main.as");
  EXPECT_EQ(main->text, "var a = 1;\ntrace(a);\n");
  EXPECT_EQ(main->flags, 1);
  EXPECT_EQ(t.findDebugScript(2)->name, "Other.as");
  EXPECT_EQ(t.lineEntryCount(), 4u);
  // The stored breakpoint on line 5; the one on line 9 has no code.
  EXPECT_EQ(t.activeBreakpoints(), (std::vector<uint32_t>{word(1, 5)}));
  EXPECT_TRUE(t.isBreakpointOffset(60));
  // Two offsets of one line both become breakpoint offsets.
  EXPECT_TRUE(t.setBreakpoint(word(1, 3)));
  EXPECT_TRUE(t.isBreakpointOffset(10));
  EXPECT_TRUE(t.isBreakpointOffset(40));
  EXPECT_FALSE(t.setBreakpoint(word(1, 4)));
  t.clearBreakpoint(word(1, 3));
  EXPECT_FALSE(t.isBreakpointOffset(40));
  EXPECT_TRUE(t.isBreakpointOffset(60));
  t.clearAllBreakpoints();
  EXPECT_TRUE(t.activeBreakpoints().empty());
  EXPECT_EQ(t.breakpointOffsetCount(), 0u);
  // Register names valid from 100 apply at 150, not at 90.
  ASSERT_NE(t.registerNamesAt(150), nullptr);
  EXPECT_EQ(t.registerNamesAt(150)->find("count"), 1);
  EXPECT_EQ(t.registerNamesAt(150)->registers[1], 2);
  EXPECT_EQ(t.registerNamesAt(100)->find("this"), 0);
  EXPECT_EQ(t.registerNamesAt(90), nullptr);
  // Line starts and the line holding a position.
  EXPECT_EQ(t.lineStart(50, false), 40);
  EXPECT_EQ(t.lineStart(50, true), 60);
  EXPECT_EQ(t.lineStart(5, false), -1);
  EXPECT_EQ(t.lineStart(201, true), -1);
  EXPECT_EQ(t.locationAt(50), word(1, 3));
  EXPECT_EQ(t.locationAt(5), 0u);
  // The file's id is set; a movie without one matches, a differing one not.
  EXPECT_EQ(t.fileDebugId()[0], 1);
  EXPECT_TRUE(t.debugIdsMatch());
  MovieDebugTables::DebugId other{};
  other[0] = 9;
  t.setMovieDebugId(other);
  EXPECT_FALSE(t.debugIdsMatch());
  t.setMovieDebugId(t.fileDebugId());
  EXPECT_TRUE(t.debugIdsMatch());
  EXPECT_EQ(t.debugFile(), file);
}

TEST(MovieDebugTables, ScriptIdsAreSessionWide) {
  const std::vector<uint8_t> file = writtenDebugFile(7);
  DebugScriptCounter counter;
  MovieDebugTables a(counter);
  MovieDebugTables b(counter);
  ASSERT_EQ(a.readDebugFile(file.data(), file.size()), MovieDebugTables::ReadResult::kRead);
  ASSERT_EQ(b.readDebugFile(file.data(), file.size()), MovieDebugTables::ReadResult::kRead);
  EXPECT_NE(b.findDebugScript(3), nullptr);
  EXPECT_EQ(b.findDebugScript(3)->name, "Main.as");
  EXPECT_EQ(b.activeBreakpoints(), (std::vector<uint32_t>{word(3, 5)}));
}

TEST(MovieDebugTables, RefusedFilesChangeNothing) {
  std::vector<uint8_t> v5 = writtenDebugFile(5);
  ASSERT_GT(v5.size(), 4u);
  DebugScriptCounter counter;
  MovieDebugTables t(counter);
  EXPECT_EQ(t.readDebugFile(v5.data(), v5.size()), MovieDebugTables::ReadResult::kRefused);
  std::vector<uint8_t> bad = writtenDebugFile(7);
  bad[1] = 'X';
  EXPECT_EQ(t.readDebugFile(bad.data(), bad.size()), MovieDebugTables::ReadResult::kRefused);
  EXPECT_EQ(t.readDebugFile(bad.data(), 3), MovieDebugTables::ReadResult::kRefused);
  EXPECT_TRUE(t.scripts().empty());
  EXPECT_TRUE(t.debugFile().empty());
  EXPECT_EQ(counter.last, 0);
}

// Cut at every length: the records before the cut are kept, never more.
TEST(MovieDebugTables, FilesCutAtEveryLengthKeepWhatCameBefore) {
  const std::vector<uint8_t> file = writtenDebugFile(7);
  size_t lastScripts = 0, lastLines = 0;
  for (size_t n = 4; n <= file.size(); ++n) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    DebugScriptCounter counter;
    MovieDebugTables t(counter);
    const auto r = t.readDebugFile(cut.data(), cut.size());
    EXPECT_NE(r, MovieDebugTables::ReadResult::kRefused);
    EXPECT_GE(t.scripts().size(), lastScripts) << n;
    EXPECT_GE(t.lineEntryCount(), lastLines) << n;
    lastScripts = t.scripts().size();
    lastLines = t.lineEntryCount();
  }
  EXPECT_EQ(lastScripts, 2u);
  EXPECT_EQ(lastLines, 4u);
}

TEST(MovieDebugTables, BreakCheckAndStepDepth) {
  const std::vector<uint8_t> file = writtenDebugFile(7);
  DebugScriptCounter counter;
  MovieDebugTables t(counter);
  ASSERT_EQ(t.readDebugFile(file.data(), file.size()), MovieDebugTables::ReadResult::kRead);
  int32_t reason = MovieDebugTables::kReasonFault;
  uint32_t where = 0;
  // Step over from depth 0 gives depth 1; step out never goes below 1.
  EXPECT_TRUE(t.setStepMode(2));
  EXPECT_EQ(t.stepDepth(), 1);
  EXPECT_TRUE(t.setStepMode(1));
  EXPECT_EQ(t.stepDepth(), 1);
  EXPECT_FALSE(t.setStepMode(3));
  EXPECT_EQ(t.stepDepth(), 0);
  // Not halting, no step: a fault off a breakpoint does not stop.
  EXPECT_FALSE(t.checkBreak(false, 50, 1, false, reason, where));
  // A breakpoint offset always stops, at its line.
  EXPECT_TRUE(t.checkBreak(false, 60, 4, false, reason, where));
  EXPECT_EQ(reason, MovieDebugTables::kReasonBreakpoint);
  EXPECT_EQ(where, word(1, 5));
  EXPECT_EQ(t.stepDepth(), 4);
  // ActionScript 3 content never stops here.
  EXPECT_FALSE(t.checkBreak(true, 60, 1, true, reason, where));
  // With a step depth of 2, a fault at depth 3 does not stop; at depth 2 it
  // stops at the start of the line holding the fault.
  t.setStepMode(3);
  t.setStepMode(2);
  t.setStepMode(2);
  EXPECT_EQ(t.stepDepth(), 1);
  EXPECT_TRUE(t.checkBreak(false, 60, 2, false, reason, where));  // depth 2 now
  EXPECT_EQ(t.stepDepth(), 2);
  reason = MovieDebugTables::kReasonFault;
  EXPECT_FALSE(t.checkBreak(false, 50, 3, false, reason, where));
  EXPECT_TRUE(t.checkBreak(false, 50, 2, false, reason, where));
  EXPECT_EQ(reason, MovieDebugTables::kReasonFault);
  EXPECT_EQ(where, word(1, 3));
  // A requested halt off a line start does not stop; on one it is a step.
  t.setStepMode(3);
  reason = MovieDebugTables::kReasonNone;
  EXPECT_FALSE(t.checkBreak(false, 45, 1, true, reason, where));
  EXPECT_TRUE(t.checkBreak(false, 40, 1, true, reason, where));
  EXPECT_EQ(reason, MovieDebugTables::kReasonStep);
  // Continue stepping restores the depth before the last break.
  t.setStepMode(4);
  EXPECT_EQ(t.stepDepth(), 0);
}

}  // namespace
}  // namespace qz
