#pragma once
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/serial_worker.h"

namespace bench_support {
// Benchmarks that stopped with an error, counted also where the library hides the failed
// repetitions behind the aggregates of the others.
inline int& failures() {
  static int n = 0;
  return n;
}
inline void skipWithError(benchmark::State& state, const char* message) {
  ++failures();
  state.SkipWithError(message);
}
}  // namespace bench_support

// Prints as usual and keeps the median of each benchmark, by its function name (`times`, `cpuTimes`)
// and by its full run name (`runs`), for the headline figures a benchmark program prints last.
// A program with a failed benchmark prints no figure: `finish()` says so and gives the exit code.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        ++errors_;
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpuTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
        runs_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  bool failed() const { return errors_ > 0 || bench_support::failures() > 0; }
  // Median real times by full run name ("BM_X/1/iterations:10/repeats:5_median").
  const std::map<std::string, double>& runs() const { return runs_; }

  std::map<std::string, double> times;
  std::map<std::string, double> cpuTimes;

 private:
  int errors_ = 0;
  std::map<std::string, double> runs_;
};

namespace bench_support {
// The end of a benchmark's main: its workers stopped before main returns. With a failed benchmark,
// no figure line is printed (`figures` is not called) and the program ends with 1.
template <class Print>
int finish(const MedianReporter& reporter, Print figures) {
  if (reporter.failed()) {
    std::cerr << "a benchmark failed: no figures\n";
  } else {
    figures();
  }
  std::cout.flush();
  benchmark::Shutdown();
  SerialWorker::stopAll();
  return reporter.failed() ? 1 : 0;
}
}  // namespace bench_support
