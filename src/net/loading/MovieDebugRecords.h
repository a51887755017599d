#pragma once
// What a loaded movie keeps for a debugger: the depth a step command runs
// to, its breakpoints, and what it tells a debugger about its life. No
// debugger is part of this platform: until one is installed the hooks tell
// nobody, and the records only keep their state.

#include <cstdint>
#include <vector>

namespace qz::net {

/// A debugger as loaded movies tell it; every hook defaults to nothing.
class LoadedMovieDebugger {
 public:
  virtual ~LoadedMovieDebugger() = default;
  /// A movie's load completed with success.
  virtual void movieLoaded(const void* movie) { (void)movie; }
  /// A movie went: the debugger drops what it knew of it.
  virtual void movieGone(const void* movie) { (void)movie; }
  virtual void breakpointAdded(const void* movie, int32_t record) { (void)movie, (void)record; }
  /// A step mode was set: the step command's first flag is cleared, its
  /// second set when `setSecond` (else left as it was).
  virtual void stepModeSet(bool setSecond) { (void)setSecond; }

  /// The installed debugger, or null (none on this platform). Player's thread.
  static LoadedMovieDebugger* installed();
  static void install(LoadedMovieDebugger* debugger);
};

class MovieDebugRecords {
 public:
  /// Step modes: 1 out (a depth above 1 lowered by one), 2 into (a depth
  /// of 0 raised to 1), 4 the saved depth again, 0 and 3 no depth. The
  /// debugger's first flag is cleared, and its second set unless 3 or 4.
  void setStepMode(const void* movie, int32_t kind);
  /// The depth a debugger steps to, as it set it, and the one mode 4 returns to.
  int32_t stepDepth() const { return stepDepth_; }
  void setStepDepth(int32_t depth) { stepDepth_ = depth; }
  void saveStepDepth() { savedStepDepth_ = stepDepth_; }

  void addBreakpoint(const void* movie, int32_t record);
  /// The breakpoints differ from those the debugger was last given.
  bool hasBreakpointChanges() const { return breakpoints_ != reported_; }
  void markBreakpointsReported() { reported_ = breakpoints_; }

  /// What a reset leaves: no depth, no breakpoints.
  void clear();

 private:
  int32_t stepDepth_ = 0;
  int32_t savedStepDepth_ = 0;
  std::vector<int32_t> breakpoints_;
  std::vector<int32_t> reported_;
};

}  // namespace qz::net
