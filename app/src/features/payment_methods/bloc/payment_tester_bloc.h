#pragma once
#include <QDateTime>
#include <QMetaObject>
#include <QString>
#include <variant>

#include "core/bloc.h"

class SocketPayService;

// The request template of a test sale: the text of a JSON object.
struct PaymentCode {
  QString code;
  bool operator==(const PaymentCode&) const = default;
  // The fixed test sale the gateway form sends.
  static PaymentCode testSale();
};

struct PaymentTesterPressed {
  PaymentCode code;
  double amount = 100.0;  // travels with the event; the request is the template's
  QString serverUrl;
  bool operator==(const PaymentTesterPressed&) const = default;
};
struct PaymentTesterReset {
  bool operator==(const PaymentTesterReset&) const = default;
};
struct PaymentTesterMessageReceived {
  QString message;
  bool operator==(const PaymentTesterMessageReceived&) const = default;
};
using PaymentTesterEvent = std::variant<PaymentTesterPressed, PaymentTesterReset, PaymentTesterMessageReceived>;

struct PaymentTesterInitial {
  bool operator==(const PaymentTesterInitial&) const = default;
};
struct PaymentTesterLoading {
  bool operator==(const PaymentTesterLoading&) const = default;
};
struct PaymentTesterSuccess {
  QString message;
  QDateTime receivedAt;
  bool operator==(const PaymentTesterSuccess&) const = default;
};
struct PaymentTesterFailure {
  QString error;
  bool operator==(const PaymentTesterFailure&) const = default;
};
using PaymentTesterState =
    std::variant<PaymentTesterInitial, PaymentTesterLoading, PaymentTesterSuccess, PaymentTesterFailure>;

// Runs one test sale against a typed gateway address over the gateway link. The test is decided
// by the gateway's result for that sale: a text beginning "ERROR:" (a refusal) or a JSON object
// answering the sale's "TRAN_CODE". Other messages (replies to pings, notices) are logged only,
// and so is anything after the result.
class PaymentTesterBloc : public Bloc<PaymentTesterEvent, PaymentTesterState> {
  Q_OBJECT
 public:
  static constexpr qint64 kConnectLimitMs = 10000;
  static constexpr qint64 kSettleMs = 1500;
  static const QString kConnectFailed;

  explicit PaymentTesterBloc(QObject* parent = nullptr);  // on SocketPayService::instance()
  explicit PaymentTesterBloc(SocketPayService& link, QObject* parent = nullptr);
  ~PaymentTesterBloc() override;

  // Whether a sent test sale still waits for its result.
  bool awaitingResult() const { return awaiting_.has_value(); }

 protected:
  QCoro::Task<void> onEvent(PaymentTesterEvent event) override;

 private:
  QCoro::Task<void> run(PaymentTesterPressed event);
  void onMessage(const QString& message);
  // What a failure while linking or sending shows.
  static QString failureText(const QString& error, const QString& serverUrl);

  SocketPayService& link_;
  QMetaObject::Connection subscription_;
  std::optional<std::string> awaiting_;  // the TRAN_CODE of the sale sent
};
