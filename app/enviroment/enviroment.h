/*
 * Declares the static interface that gives callers the server and endpoint URLs, with no object to
 * create because the state is shared by the whole process. The QM_ENDPOINTS table drives it: one
 * row supplies a getter's name, its configuration key and the path used when that key is absent. A
 * load has to come first, through loadEnvStored at start-up or loadEnv for a given server, and it
 * reports a bad file with EnvFileError. Until one succeeds, the getters made from the table return
 * an empty string.
 */
#pragma once
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// Endpoint keys: getter, configuration key, default path.
#define QM_ENDPOINTS(X)                                                                        \
  X(loginUrl, "END_POINT_LOGIN", "login")                                                      \
  X(profileUrl, "END_POINT_PROFILE", "profile")                                                \
  X(ownerProfileUrl, "END_POINT_OWNER_PROFILE", "owner_profile")                               \
  X(paymentSettingsUrl, "END_POINT_PAYMENT_SETTINGS", "payment_settings")                      \
  X(employeesUrl, "END_POINT_EMPLOYEES", "employees")                                          \
  X(employeeStoreUrl, "END_POINT_EMPLOYEE_STORE", "employee/store")                            \
  X(employeeUpdateUrl, "END_POINT_EMPLOYEE_UPDATE", "employee/update")                         \
  X(employeeDeleteUrl, "END_POINT_EMPLOYEE_DELETE", "employee/delete")                         \
  X(employeeActivateUrl, "END_POINT_EMPLOYEE_ACTIVATE", "employee/activate")                   \
  X(employeeDeactivateUrl, "END_POINT_EMPLOYEE_DEACTIVATE", "employee/deactivate")             \
  X(employeeRolesUrl, "END_POINT_EMPLOYEE_ROLES", "employee/roles")                            \
  X(employeeRoleStoreUrl, "END_POINT_EMPLOYEE_ROLE_STORE", "employee/role/store")              \
  X(employeeRoleUpdateUrl, "END_POINT_EMPLOYEE_ROLE_UPDATE", "employee/role/update")           \
  X(employeeRoleDeleteUrl, "END_POINT_EMPLOYEE_ROLE_DELETE", "employee/role/delete")           \
  X(menuCategoryListUrl, "END_POINT_MENU_CATEGORY_LIST", "menu_category_list")                 \
  X(categoryAddUpdateUrl, "END_POINT_CATEGORY_ADD_UPDATE", "category/add_or_update")           \
  X(categoryUpdateSortOrderUrl, "END_POINT_CATEGORY_UPDATE_SORT_ORDER", "category/changeSortOrder") \
  X(menuUpdateSortOrderUrl, "END_POINT_MENU_UPDATE_SORT_ORDER", "menu/changeSortOrder")        \
  X(menuAddUpdateUrl, "END_POINT_MENU_ADD_UPDATE", "menu_add_update")                          \
  X(menuDeleteUrl, "END_POINT_MENU_DELETE", "menu_delete")                                     \
  X(addonTemplatesUrl, "END_POINT_ADDON_TEMPLATES", "addon_templates")                         \
  X(checkoutUrl, "END_POINT_CHECKOUT", "checkout")                                             \
  X(settleOrderUrl, "END_POINT_SETTLE_ORDER", "order/settle")                                  \
  X(valorSaleUrl, "END_POINT_VALOR_SALE", "valor/sale")                                        \
  X(valorStatusUrl, "END_POINT_VALOR_STATUS", "valor/sale/status")                             \
  X(valorCancelUrl, "END_POINT_VALOR_CANCEL", "valor/sale/cancel")                             \
  X(ordersUrl, "END_POINT_ORDERS", "orders")                                                   \
  X(orderVoidUrl, "END_POINT_ORDER_VOID", "order/void")                                        \
  X(orderRefundUrl, "END_POINT_ORDER_REFUND", "order/refund")                                  \
  X(salesReportUrl, "END_POINT_SALES_REPORT", "report/sales")                                  \
  X(printOrderUrl, "END_POINT_PRINT_ORDER", "printOrder")                                      \
  X(tablesLayoutUrl, "END_POINT_TABLES_LAYOUT", "tables/layout")                               \
  X(tablesLayoutSaveUrl, "END_POINT_TABLES_LAYOUT_SAVE", "tables/layout/save")                 \
  X(ordersIncomingUrl, "END_POINT_ORDERS_INCOMING", "orders/incoming")                         \
  X(orderStatusChangeUrl, "END_POINT_ORDER_STATUS_CHANGE", "status_change")                    \
  X(orderAcknowledgeUrl, "END_POINT_ORDER_ACKNOWLEDGE", "order/acknowledge")                   \
  X(kiosksUrl, "END_POINT_KIOSKS", "kiosks")                                                   \
  X(kioskPairCodeUrl, "END_POINT_KIOSK_PAIR_CODE", "kiosk/pair-code")                          \
  X(kioskRevokeUrl, "END_POINT_KIOSK_REVOKE", "kiosk/revoke")                                  \
  X(timeclockPunchUrl, "END_POINT_TIMECLOCK_PUNCH", "timeclock/punch")                         \
  X(scheduleShiftsUrl, "END_POINT_SCHEDULE_SHIFTS", "schedule/shifts")                         \
  X(scheduleShiftsSaveUrl, "END_POINT_SCHEDULE_SHIFTS_SAVE", "schedule/shifts/save")           \
  X(scheduleShiftsDeleteUrl, "END_POINT_SCHEDULE_SHIFTS_DELETE", "schedule/shifts/delete")     \
  X(scheduleConfigUrl, "END_POINT_SCHEDULE_CONFIG", "schedule/config")                         \
  X(scheduleWeekPublishUrl, "END_POINT_SCHEDULE_WEEK_PUBLISH", "schedule/week/publish")        \
  X(scheduleWeekCopyUrl, "END_POINT_SCHEDULE_WEEK_COPY", "schedule/week/copy")

// A configuration file that is missing from the assets, or empty.
class EnvFileError : public std::runtime_error {
 public:
  // NotFound also covers a file that exists but cannot be opened. Empty means no text at all: a
  // file holding only comments loads, and the endpoints then use their default paths.
  enum class Kind { NotFound, Empty };
  // Takes the bare file name, without the asset folder; what() ends with it, encoded as UTF-8.
  EnvFileError(Kind kind, const QString& file);
  // Lets a handler tell the two cases apart without reading the message text.
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The chosen back-office server, its endpoint configuration and one getter per endpoint.
class Enviroment {
 public:
  // servers() fills this by position, so the order of the fields must match its initialisers.
  struct Server {
    // An origin plus the API path, with no trailing slash; configFileFor compares it for exact
    // equality.
    QString baseUrl;
    QString label;
    QString file;  // configuration file among the module's assets
  };

  // "Demo" then "Live": the order the sign-in form offers them in.
  static QList<Server> servers();
  // Has no environment override, unlike the demo server, and is the fallback wherever no server is
  // stored.
  static QString productionBaseUrl();
  // A URL that matches neither server exactly, even by one trailing slash, gets ".env".
  static QString configFileFor(const QString& baseUrl);

  static QString baseUrl();        // stored "SERVER_URL", or the production server
  static QString assetsBaseUrl();  // baseUrl without its API path

  // Does nothing once a configuration is loaded. A failure is rethrown where the task is awaited
  // and leaves isLoaded as it was, so the call can be repeated.
  static QCoro::Task<void> loadEnvStored();
  // Replaces the configuration even when one is loaded. It does not store `url`: baseUrl keeps
  // following "SERVER_URL", so a caller switching servers must save that too, or the new paths are
  // joined to the old server.
  static QCoro::Task<void> loadEnv(const QString& url);
  // Set by the first load that succeeds; a later failed load does not clear it, only reset does.
  static bool isLoaded();

// Uses only the first column. The source file expands the same table again for the bodies, so a
// new row both declares and defines its getter.
#define QM_DECLARE_GETTER(getter, key, path) static QString getter();
  QM_ENDPOINTS(QM_DECLARE_GETTER)
#undef QM_DECLARE_GETTER
  static QString forgotPasswordUrl();  // its default path applies even before a load
  static QString addonTemplateSaveUrl();
  static QString addonTemplateDeleteUrl();
  // Joins baseUrl with the configured path of `key` (or `defaultPath`); empty before a load.
  static QString endpointUrl(const QString& key, const QString& defaultPath);

  // Empty when the key is absent or nothing is loaded, as for the two demo values below.
  static QString reverbAppKey();
  // Only an optional sign and digits count: "+8080" gives 8080, while "80a" gives no value.
  static std::optional<int> reverbPort();
  static QString demoUser();
  static QString demoPwd();

  // Where the configuration files are read from (":/assets/env" in the module).
  static void setAssetFolder(const QString& folder);
  // Back to no configuration (tests).
  static void reset();

 private:
  // Both loads end here; it throws EnvFileError or replaces the whole map.
  static void loadFile(const QString& file);
};
