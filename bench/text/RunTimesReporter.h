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
      // Of repeated runs, the median stands for the name; the other aggregates are no times.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const bool median = r.run_type == Run::RT_Aggregate;
      (median ? medianTimes_ : times_).emplace_back(r.run_name.str(), r.GetAdjustedRealTime());
      (median ? medianCpuTimes_ : cpuTimes_).emplace_back(r.run_name.str(), r.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the last run whose name starts with `prefix` (the median where the runs were repeated); 0 when none
  // ran.
  double time(const std::string& prefix) const {
    const double median = last(medianTimes_, prefix);
    return median > 0 ? median : last(times_, prefix);
  }
  // The same run's CPU time (on a loaded machine the wall time also counts the waits for the core).
  double cpuTime(const std::string& prefix) const {
    const double median = last(medianCpuTimes_, prefix);
    return median > 0 ? median : last(cpuTimes_, prefix);
  }

 private:
  static double last(const std::vector<std::pair<std::string, double>>& times, const std::string& prefix) {
    double t = 0;
    for (const auto& [name, seconds] : times)
      if (name.rfind(prefix, 0) == 0) t = seconds;
    return t;
  }
  std::vector<std::pair<std::string, double>> times_, cpuTimes_, medianTimes_, medianCpuTimes_;
};

}  // namespace qz::bench
