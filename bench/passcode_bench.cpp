// Passcode digests: the time to digest one passcode, and to test one typed passcode against the
// digests of 50 active staff (what the staff lock does), on one thread. The second must stay under
// 250 ms of one core's time. Figures (median CPU time of the thread) are printed last.
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <QStringList>
#include <iostream>
#include <map>

#include "services/passcode_digest.h"

namespace {

constexpr int kStaff = 50;

void BM_DigestOne(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PasscodeDigest::digest(QStringLiteral("4821")));
}
BENCHMARK(BM_DigestOne)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The typed passcode belongs to nobody, so every digest is tried (the slowest case).
void BM_MatchAgainst50(benchmark::State& state) {
  QStringList stored;
  for (int i = 0; i < kStaff; ++i) stored << PasscodeDigest::digest(QString::number(1000 + i));
  for (auto _ : state) {
    int found = -1;
    for (int i = 0; i < stored.size() && found < 0; ++i)
      if (PasscodeDigest::matches(QStringLiteral("9999"), stored[i])) found = i;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MatchAgainst50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    std::cout << "passcode iterations: " << PasscodeDigest::iterations << " rounds\n";
    if (reporter.cpuTimes.count("BM_DigestOne"))
      std::cout << "digest one passcode: " << reporter.cpuTimes["BM_DigestOne"] << " ms\n";
    if (reporter.cpuTimes.count("BM_MatchAgainst50"))
      std::cout << "match one passcode against 50 digests: " << reporter.cpuTimes["BM_MatchAgainst50"] << " ms\n";
  });
}
