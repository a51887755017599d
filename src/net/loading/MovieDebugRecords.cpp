/*
 * Step commands and new breakpoints change a movie's own records first, then go to the one
 * debugger shared by all movies, if installed.
 */
#include "net/loading/MovieDebugRecords.h"

namespace qz::net {

namespace {
LoadedMovieDebugger* gDebugger = nullptr;
}

LoadedMovieDebugger* LoadedMovieDebugger::installed() { return gDebugger; }
void LoadedMovieDebugger::install(LoadedMovieDebugger* debugger) { gDebugger = debugger; }

void MovieDebugRecords::setStepMode(const void* movie, int32_t kind) {
  (void)movie;
  switch (kind) {
    case 1:
      // Depth 3 falls to 2, then 1, and stays there.
      if (stepDepth_ > 1) --stepDepth_;
      break;
    case 2:
      if (stepDepth_ == 0) stepDepth_ = 1;
      break;
    case 4: stepDepth_ = savedStepDepth_; break;
    case 0:
    case 3: stepDepth_ = 0; break;
    default: break;
  }
  // Reached for unknown kinds too: 7 leaves the depth alone but passes true.
  if (LoadedMovieDebugger* d = gDebugger) d->stepModeSet(kind != 3 && kind != 4);
}

void MovieDebugRecords::addBreakpoint(const void* movie, int32_t record) {
  breakpoints_.push_back(record);
  if (LoadedMovieDebugger* d = gDebugger) d->breakpointAdded(movie, record);
}

void MovieDebugRecords::clear() {
  stepDepth_ = savedStepDepth_ = 0;
  breakpoints_.clear();
  // With both lists empty, hasBreakpointChanges() is false after a reset.
  reported_.clear();
}

}  // namespace qz::net
