// Reading the signed-in account, which the order panel, the tax row and the payment screen do on
// every layout and paint: an account with 50 staff (each with a passcode digest) in the session
// store, read as JSON, as the shared record, as the account model (a copy, and shared) and as the
// tax row's label; and the same read right after a write of the account, which parses it again.
// Prints the medians last.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <iostream>

#include "bench_support.h"
#include "features/auth/models/user_model.h"
#include "median_reporter.h"
#include "services/money.h"
#include "services/passcode_digest.h"
#include "services/qm_storage.h"
#include "services/storage.h"

namespace {
using Json = nlohmann::ordered_json;
constexpr int kStaff = 50;

struct Setup {
  QTemporaryDir home;
  QString text;

  Setup() {
    for (const char* sub : {"Documents", ".local/share", ".config"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    bench_support::wait(QmStorage::init());
    const std::string digest = PasscodeDigest::digest(QStringLiteral("4821")).toStdString();
    Json staff = Json::array();
    for (int i = 0; i < kStaff; ++i)
      staff.push_back({{"userid", std::to_string(100 + i)},
                       {"username", "Staff " + std::to_string(i)},
                       {"passcode", digest},
                       {"permissions", {{"pos", true}, {"refund", i % 2 == 0}, {"void", i % 3 == 0}}}});
    const Json account = {{"userid", "42"},       {"token", "t-42"},         {"username", "Bench Diner"},
                          {"tax", 8.875},         {"tax_label", "Sales Tax"}, {"cash_discount", "1"},
                          {"cash_discount_percentage", 4}, {"passcode", digest}, {"employees", staff}};
    text = QString::fromStdString(account.dump());
    Storage().saveIdentifierStorage(text);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ReadAccountJson(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(Storage().getLoginUserJsonSync());
}
BENCHMARK(BM_ReadAccountJson)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadAccountRecord(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(Storage().loginUserRecord());
}
BENCHMARK(BM_ReadAccountRecord)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadAccountModel(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(Storage().getLoginUserSync<UserModel>());
}
BENCHMARK(BM_ReadAccountModel)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadAccountModelShared(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(Storage().loginUserModel<UserModel>());
}
BENCHMARK(BM_ReadAccountModelShared)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TaxLabel(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(TaxLabel::current());
}
BENCHMARK(BM_TaxLabel)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Each round writes the account (alternating two texts) and reads the model: the cost of a parse.
void BM_ReadAccountModelAfterWrite(benchmark::State& state) {
  Setup& s = setup();
  const QString other = QString(s.text).replace(QStringLiteral("Bench Diner"), QStringLiteral("Bench Diner 2"));
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    QmStorage::session()->set(StorageKeys::identifier, (flip = !flip) ? other : s.text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Storage().getLoginUserSync<UserModel>());
  }
  QmStorage::session()->set(StorageKeys::identifier, s.text);
}
BENCHMARK(BM_ReadAccountModelAfterWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    for (const char* name : {"BM_ReadAccountJson", "BM_ReadAccountRecord", "BM_ReadAccountModel", "BM_ReadAccountModelShared",
                             "BM_TaxLabel",
                             "BM_ReadAccountModelAfterWrite"})
      if (reporter.cpuTimes.count(name)) std::cout << name << ": " << reporter.cpuTimes[name] << " us\n";
  });
}
