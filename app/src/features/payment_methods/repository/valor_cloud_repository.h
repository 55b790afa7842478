#pragma once
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "features/payment_methods/models/valor_sale_result.h"
#include "services/api_provider.h"
#include "services/custom_exception.h"

// The server's three card-sale calls. Replies are logged by status and state only: they can
// carry card data.
class ValorCloudRepository {
 public:
  using Json = nlohmann::ordered_json;

  explicit ValorCloudRepository(std::shared_ptr<ApiProvider> api = std::make_shared<ApiProvider>())
      : api_(std::move(api)) {}
  virtual ~ValorCloudRepository() = default;

  // The server answered a start with a refusal: the terminal was not asked to charge.
  class StartRefused : public CustomException {
   public:
    using CustomException::CustomException;
  };
  // The server's request id of the sale; StartRefused with the text to show when the server
  // refused it; any other failure (no reply, a server error) leaves open whether it started.
  QCoro::Task<QString> startSale(double amount, double tip, bool terminalTip, bool ebt, QString ebtType,
                                 QString invoice) const;
  // A reply other than HTTP 200 counts as pending; no reply at all throws.
  QCoro::Task<ValorSaleResult> checkStatus(QString reqTxnId) const;
  // The same, but none for a server error (5xx), nor for a 200 that is not the route's own (a
  // proxy's page, an address a redirect led to): neither is the terminal's word.
  QCoro::Task<std::optional<ValorSaleResult>> statusAnswer(QString reqTxnId) const;
  // True when the route itself confirmed the cancel; a failure is logged and gives false.
  QCoro::Task<bool> cancel(QString reqTxnId) const;

  static Json saleBody(double amount, double tip, bool terminalTip, bool ebt, const QString& ebtType,
                       const QString& invoice);
  static bool _isSuccess(const Json& map);
  // A JSON object as it is, a text holding one decoded, anything else an empty object.
  static Json _asMap(const Json& reply);

 private:
  std::shared_ptr<ApiProvider> api_;
};
