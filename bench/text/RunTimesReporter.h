// Keeps each run's time by its name while printing the table, so that a bench can print the
// ratios of its rows after it.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace qz::bench {

class RunTimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      times_.emplace_back(r.benchmark_name(), r.GetAdjustedRealTime());
      cpuTimes_.emplace_back(r.benchmark_name(), r.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the last run whose name starts with `prefix`; 0 when none ran.
  double time(const std::string& prefix) const { return last(times_, prefix); }
  // The same run's CPU time (on a loaded machine the wall time also counts the waits for the core).
  double cpuTime(const std::string& prefix) const { return last(cpuTimes_, prefix); }

 private:
  static double last(const std::vector<std::pair<std::string, double>>& times, const std::string& prefix) {
    double t = 0;
    for (const auto& [name, seconds] : times)
      if (name.rfind(prefix, 0) == 0) t = seconds;
    return t;
  }
  std::vector<std::pair<std::string, double>> times_, cpuTimes_;
};

}  // namespace qz::bench
