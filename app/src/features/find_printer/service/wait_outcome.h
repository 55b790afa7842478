#pragma once
#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <optional>

// The first of several racing outcomes (done, failed, timed out), awaited once.
class WaitOutcome : public QObject {
  Q_OBJECT
 public:
  void finish(bool ok) {
    if (result_) return;
    result_ = ok;
    Q_EMIT finished();
  }
  QCoro::Task<bool> wait() {
    if (!result_) {
      auto signal = qCoro(this, &WaitOutcome::finished);
      co_await signal;
    }
    co_return *result_;
  }

 Q_SIGNALS:
  void finished();

 private:
  std::optional<bool> result_;
};
