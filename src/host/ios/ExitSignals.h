#pragma once
// SIGINT and SIGTERM as requests to end the application: while a run has
// them caught, a signal only marks itself; the host's next tick takes the
// mark and ends through the normal exit path ("exiting", then the
// termination teardown), once, however many signals came.

namespace qz::host {

/// Catches SIGINT and SIGTERM for its lifetime and puts the handlers it
/// found back afterwards. One at a time per process.
class ExitSignalScope {
 public:
  ExitSignalScope();
  ~ExitSignalScope();
  ExitSignalScope(const ExitSignalScope&) = delete;
  ExitSignalScope& operator=(const ExitSignalScope&) = delete;
};

/// The first exit signal since the scope began, once (0 when none or
/// already taken). Any thread.
int takeExitSignal();

}  // namespace qz::host
