/*
 * Drives a test sale from the button press to its verdict. run() points the shared link at the
 * typed address, reconnects, subscribes to the gateway's messages and sends the request; it then
 * returns without a verdict. Messages come back as events of their own, and onMessage() decides
 * success or failure. awaiting_ joins the two halves: it is set just before sending and cleared by
 * the first message that settles the sale.
 */
#include "features/payment_methods/bloc/payment_tester_bloc.h"

#include <QTimer>
#include <coroutine>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "features/payment_methods/service/socket_pay_service.h"
#include "core/clock_race.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/format_exception.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace {

// Whether the task answered true within `ms` on the module's clock.
QCoro::Task<bool> answerWithin(QCoro::Task<bool> task, qint64 ms) {
  // A timeout gives nullopt, which becomes false, so a slow gateway and a refused connection look
  // the same to run().
  QCoro::Task<std::optional<bool>> waiting = clock_race::waitAtMost(std::move(task), ms);
  const std::optional<bool> answer = co_await std::move(waiting);
  co_return answer.value_or(false);
}

// Describes a message for the log by its form, so the log lines carry a kind and a length instead
// of the gateway's text.
QString frameKind(const QString& message) {
  const Json parsed = outside_json::tryParse(message.toStdString());
  if (parsed.is_object()) return QStringLiteral("JSON object");
  if (!parsed.is_discarded()) return QStringLiteral("JSON value");
  return QStringLiteral("text");
}

}  // namespace

const QString PaymentTesterBloc::kConnectFailed = QStringLiteral(
    "Failed to connect to payment gateway. Please check the IP address and ensure the service is running.");

// The two raw strings join into one JSON object. Its TRAN_CODE is the string "1", which is what
// run() then waits for in the reply.
PaymentCode PaymentCode::testSale() {
  return PaymentCode{QStringLiteral(R"({"TRAN_MODE":"1","TRAN_CODE":"1","AMOUNT":"100","TIP_ENTRY":"1",)"
                                    R"("SIGNATURE":"1","PAPER_RECEIPT":"2","MOBILE_ENTRY":"0"})")};
}

PaymentTesterBloc::PaymentTesterBloc(QObject* parent) : PaymentTesterBloc(SocketPayService::instance(), parent) {}

PaymentTesterBloc::PaymentTesterBloc(SocketPayService& link, QObject* parent)
    : Bloc(PaymentTesterInitial{}, parent), link_(link) {}

// the subscription ends with the tester; the link stays linked to the tested address
PaymentTesterBloc::~PaymentTesterBloc() { QObject::disconnect(subscription_); }

QCoro::Task<void> PaymentTesterBloc::onEvent(PaymentTesterEvent event) {
  if (auto* pressed = std::get_if<PaymentTesterPressed>(&event)) {
    co_await run(std::move(*pressed));
  } else if (std::holds_alternative<PaymentTesterReset>(event)) {
    emit(PaymentTesterInitial{});
  } else if (const auto* received = std::get_if<PaymentTesterMessageReceived>(&event)) {
    onMessage(received->message);
  }
}

// The tests are case-sensitive and run in order: "Connection refused" gives the unreachable text
// with the address, even if FormatException also appears. Unmatched errors are shown unchanged.
QString PaymentTesterBloc::failureText(const QString& error, const QString& serverUrl) {
  if (error.contains(QLatin1String("SocketException")) || error.contains(QLatin1String("refused"))) {
    return QStringLiteral("Connection failed: Cannot reach payment gateway at ") + serverUrl;
  }
  if (error.contains(QLatin1String("FormatException"))) return QStringLiteral("Invalid gateway address format");
  return error;
}

QCoro::Task<void> PaymentTesterBloc::run(PaymentTesterPressed event) {
  emit(PaymentTesterLoading{});
  try {
    // Set before connect(), which takes no address. A link that is already up is dropped first, so
    // the test runs on a new connection.
    link_.serverUrl = event.serverUrl;
    if (link_.isConnected()) co_await guarded(link_.disconnect());
    QCoro::Task<bool> linking = answerWithin(link_.connect(), kConnectLimitMs);
    const bool linked = co_await guarded(std::move(linking));
    // The pause also follows a failed connect, so a silent gateway is reported after about 11.5 s
    // (10000 + 1500 ms). The link is checked again afterwards because it may have dropped in the
    // meantime.
    co_await delay(kSettleMs);
    if (!linked || !link_.isConnected()) {
      emit(PaymentTesterFailure{kConnectFailed});
      co_return;
    }
    const Json request = outside_json::tryParse(event.code.code.toStdString());
    if (!request.is_object()) throw FormatException(QStringLiteral("FormatException: the request is not a JSON object"));
    if (GatewayMessageStream* stream = link_.messageStream()) {
      // Ends the subscription of an earlier press; otherwise a second test would receive each
      // message twice.
      QObject::disconnect(subscription_);
      subscription_ = QObject::connect(stream, &GatewayMessageStream::message, this,
                                       [this](const QString& message) { add(PaymentTesterMessageReceived{message}); });
    }
    const auto code = request.find("TRAN_CODE");
    // Set before sending, so that even an immediate reply finds the sale waiting. A missing or
    // non-string TRAN_CODE leaves an empty string, which still counts as waiting.
    awaiting_ = code != request.end() && code->is_string() ? code->get<std::string>() : std::string();
    link_.sendMessage(request);
  } catch (const CustomException& e) {
    emit(PaymentTesterFailure{failureText(e.message(), event.serverUrl)});
  } catch (const FormatException& e) {
    // The prefix makes failureText() recognise the kind of error, as the exception's own message
    // need not name it.
    emit(PaymentTesterFailure{failureText(QStringLiteral("FormatException: ") + e.message(), event.serverUrl)});
  } catch (const std::exception& e) {
    emit(PaymentTesterFailure{failureText(QString::fromUtf8(e.what()), event.serverUrl)});
  }
}

void PaymentTesterBloc::onMessage(const QString& message) {
  const QString kind = frameKind(message);
  if (!awaiting_) {
    dd(QStringLiteral("Payment tester: gateway message after the result (%1, %2 characters)").arg(kind).arg(message.size()));
    return;
  }
  if (message.startsWith(QLatin1String("ERROR:"))) {
    // Cleared before the state goes out, so a listener that checks awaitingResult() already sees
    // false.
    awaiting_.reset();
    QString error = message;
    const qsizetype at = error.indexOf(QLatin1String("ERROR: "));
    // Removes the seven characters of "ERROR: ", so "ERROR: Declined" shows as "Declined"; without
    // the space, "ERROR:Declined" stays whole.
    if (at >= 0) error.remove(at, 7);
    emit(PaymentTesterFailure{error});
    return;
  }
  const Json parsed = outside_json::tryParse(message.toStdString());
  // The type is checked before get, which would throw on a number: {"TRAN_CODE":1} is logged and
  // the sale keeps waiting, while {"TRAN_CODE":"1"} settles a sale sent with "1".
  const bool result = parsed.is_object() && parsed.contains("TRAN_CODE") && parsed["TRAN_CODE"].is_string() &&
                      parsed["TRAN_CODE"].get<std::string>() == *awaiting_;
  if (!result) {
    dd(QStringLiteral("Payment tester: gateway message that is not the sale's result (%1, %2 characters)")
           .arg(kind)
           .arg(message.size()));
    return;
  }
  awaiting_.reset();
  emit(PaymentTesterSuccess{message, Clock::instance().now()});
}
