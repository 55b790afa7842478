#pragma once
#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "core/bloc.h"
#include "features/payment_methods/models/card_sale.h"
#include "features/payment_methods/models/valor_sale_result.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/payment_methods/repository/valor_cloud_repository.h"

struct StartValorSale {
  double amount = 0;  // tip included
  QString invoice;
  double tip = 0;
  bool terminalTip = false;
  bool ebt = false;
  QString ebtType = QStringLiteral("food");
  // What the sale pays for, kept with its request id until its order is written.
  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  bool operator==(const StartValorSale&) const = default;
};
struct CancelValorSale {
  QString reqTxnId;
  bool operator==(const CancelValorSale&) const = default;
};
using ValorCloudEvent = std::variant<StartValorSale, CancelValorSale>;

struct ValorCloudInitial {
  bool operator==(const ValorCloudInitial&) const = default;
};
struct ValorSaleStarting {
  bool operator==(const ValorSaleStarting&) const = default;
};
struct ValorSaleProcessing {
  QString reqTxnId;
  // The last status question got no answer from the terminal's server (no reply, a time-out, a
  // server error): the till cannot tell what the terminal did.
  bool serverUnreachable = false;
  bool operator==(const ValorSaleProcessing&) const = default;
};
struct ValorSaleApproved {
  ValorSaleResult result;
  CardSale sale;  // the sale as it was started, with the approval
  bool operator==(const ValorSaleApproved& o) const {
    return result.transactionId == o.result.transactionId && result.approvedAmount == o.result.approvedAmount;
  }
};
struct ValorSaleDeclined {
  ValorSaleResult result;
  bool operator==(const ValorSaleDeclined&) const = default;
};
struct ValorSaleTerminalCancelled {
  ValorSaleResult result;
  bool operator==(const ValorSaleTerminalCancelled& o) const { return result.message == o.result.message; }
};
struct ValorSaleCancelled {
  bool operator==(const ValorSaleCancelled&) const = default;
};
struct ValorSaleTimeout {
  QString reqTxnId;
  bool operator==(const ValorSaleTimeout&) const = default;
};
// The start got no answer (none, a time-out, a server error): the sale stays in the book under
// its key, as one that may charge.
struct ValorSaleUnanswered {
  QString reqTxnId;
  double amount = 0;
  bool operator==(const ValorSaleUnanswered&) const = default;
};
struct ValorSaleError {
  QString message;
  bool operator==(const ValorSaleError&) const = default;
};
using ValorCloudState = std::variant<ValorCloudInitial, ValorSaleStarting, ValorSaleProcessing, ValorSaleApproved,
                                     ValorSaleDeclined, ValorSaleTerminalCancelled, ValorSaleCancelled,
                                     ValorSaleTimeout, ValorSaleUnanswered, ValorSaleError>;

// Runs card and EBT sales on the terminal through the server: starts one, asks its status every
// 3 s on the module's clock, and ends it at 120 s.
//
// A customer is never charged twice and no approval goes unrecorded:
// - every sale is kept in the card-sale book, under a key of the till's own, before its start is
//   sent, and takes the server's request id when the start answers; it leaves the book when the
//   start is refused or the terminal says it took nothing, and with its order once approved;
// - a start without an answer may have reached the terminal: the sale stays in the book until
//   the cashier confirms that the terminal shows no such sale;
// - a new sale is refused while one is live, and while the book holds any sale (one without a
//   final status, or approved without its order): the card-sale recorder settles those first;
// - a sale that reaches the limit is cancelled at the server and asked once more: a late approval
//   is reported like any approval, anything else as a time-out that stays in the book unless the
//   cancel was confirmed;
// - a cancel pressed before the request id is known is sent as soon as it arrives; every cancel
//   is followed by one status check, and an approval wins over the cancel;
// - a status request that gets no reply, or a server error, counts as pending, so the limit
//   decides; the processing state says so until an answer comes again.
class ValorCloudBloc : public Bloc<ValorCloudEvent, ValorCloudState> {
  Q_OBJECT
 public:
  static constexpr qint64 kPollMs = 3000;
  static constexpr qint64 kLimitMs = 120000;
  // An earlier card sale with a request id and no final status, and one whose start got no
  // answer: the payment screen's buttons that end each.
  static inline const QString kStillOpen =
      QStringLiteral("An earlier card sale has no final status yet. Tap \"Check status\" once the terminal shows it.");
  static inline const QString kEarlierUnanswered = QStringLiteral(
      "An earlier card sale got no answer: the terminal may be asking for it. Once the terminal shows no sale, tap "
      "\"Terminal shows no sale\".");
  // What refuses a new card sale while `earlier` (not empty) may still charge.
  static QString earlierOnTerminal(const std::vector<CardSale>& earlier);
  // The terminal is one, whoever is signed in: another account's sale put aside may still charge.
  static inline const QString kOtherAccountOpen = QStringLiteral(
      "A card sale of another account has no final status yet. No card sale can start until that account signs in "
      "and the sale is settled.");

  explicit ValorCloudBloc(QObject* parent = nullptr);
  explicit ValorCloudBloc(std::shared_ptr<ValorCloudRepository> repository, QObject* parent = nullptr);
  // The book left out is kept in memory.
  ValorCloudBloc(std::shared_ptr<ValorCloudRepository> repository, std::shared_ptr<CardSaleBook> book,
                 QObject* parent = nullptr);
  // A sale still live on the terminal is cancelled at the server.
  ~ValorCloudBloc() override;

  // A sale was started and has not ended yet (starting, processing or being cancelled).
  bool saleLive() const { return live_; }
  // The book's key of the sale running or last run; empty before it is in the book.
  const QString& reqTxnId() const { return reqTxnId_; }
  const std::shared_ptr<CardSaleBook>& book() const { return book_; }
  // Status replies (or their failures) handled by the poll loop so far; the next 3 s wait is
  // already on the clock when this grows.
  int statusChecks() const { return statusChecks_; }

 protected:
  QCoro::Task<void> onEvent(ValorCloudEvent event) override;

 private:
  QCoro::Task<void> onStart(StartValorSale sale);
  QCoro::Task<void> onCancel();
  // Cancels the live sale at the server and asks its status once; ends the live sale.
  QCoro::Task<void> cancelAndSettle(bool timedOut);
  // Ends the sale; the book keeps an approval and forgets a sale that took nothing.
  QCoro::Task<void> approved(ValorSaleResult result);
  QCoro::Task<void> endedWithoutCharge(ValorCloudState end);
  void finish(ValorCloudState end);
  // None when the server gave no answer of the terminal's.
  static QCoro::Task<std::optional<ValorSaleResult>> statusOnce(std::shared_ptr<ValorCloudRepository> repository,
                                                                QString reqTxnId);

  std::shared_ptr<ValorCloudRepository> repository_;
  std::shared_ptr<CardSaleBook> book_;
  bool live_ = false;
  bool cancelRequested_ = false;
  QString reqTxnId_;
  QString terminalId_;  // the server's request id of the live sale, once its start answered
  CardSale sale_;  // the live sale
  int statusChecks_ = 0;
};
