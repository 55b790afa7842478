#pragma once
// The application's database: the declared tables in creation order, the schema version and
// the migration strategy.
#include "tables/category_table.h"
#include "tables/dining_table_table.h"
#include "tables/floor_table.h"
#include "tables/generated_database.h"
#include "tables/holded_cart_table.h"
#include "tables/order_table.h"
#include "tables/payment_table.h"
#include "tables/payment_test_table.h"
#include "tables/phone_order_table.h"
#include "tables/photo_folder_table.h"
#include "tables/photo_table.h"
#include "tables/printer_table.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"
#include "tables/remembered_caller_table.h"
#include "tables/reservation_table.h"
#include "tables/restaurant_table.h"
#include "tables/scheduled_shift_table.h"
#include "tables/setting_table.h"
#include "tables/staff_shift_table.h"
#include "tables/time_punch_table.h"

// Table-info members in creation order (the order of allTables and of schema creation):
// X(declaration, member). Adding a table is one line here plus its declaration header.
#define QM_APP_DATABASE_TABLES(X)       \
  X(HoldedCartTable, holdedCartTable)             \
  X(DiningTableTable, diningTableTable)           \
  X(PhoneOrderTable, phoneOrderTable)             \
  X(RememberedCallerTable, rememberedCallerTable) \
  X(OrderTable, orderTable)                       \
  X(SettingTable, settingTable)                   \
  X(ProductTable, productTable)                   \
  X(ProductSyncTable, productSyncTable)           \
  X(CategoryTable, categoryTable)                 \
  X(PrinterTable, printerTable)                   \
  X(PaymentTable, paymentTable)                   \
  X(PaymentTestTable, paymentTestTable)           \
  X(TimePunchTable, timePunchTable)               \
  X(StaffShiftTable, staffShiftTable)             \
  X(PhotoTable, photoTable)                       \
  X(PhotoFolderTable, photoFolderTable)           \
  X(FloorTable, floorTable)                       \
  X(RestaurantTable, restaurantTable)             \
  X(ReservationTable, reservationTable)           \
  X(ScheduledShiftTable, scheduledShiftTable)

class AppDatabaseManager;

using OrderTableTableTableManager = tables::TableManager<OrderTableTable>;
using OrderTableTableFilterComposer = OrderTableTable;
using OrderTableTableOrderingComposer = OrderTableTable;
using OrderTableTableAnnotationComposer = OrderTableTable;
using HoldedCartTableTableTableManager = tables::TableManager<HoldedCartTableTable>;
using HoldedCartTableTableFilterComposer = HoldedCartTableTable;
using HoldedCartTableTableOrderingComposer = HoldedCartTableTable;
using HoldedCartTableTableAnnotationComposer = HoldedCartTableTable;
using SettingTableTableTableManager = tables::TableManager<SettingTableTable>;
using SettingTableTableFilterComposer = SettingTableTable;
using SettingTableTableOrderingComposer = SettingTableTable;
using SettingTableTableAnnotationComposer = SettingTableTable;

class AppDatabase : public tables::GeneratedDatabase {
 public:
  static constexpr int kSchemaVersion = 35;
  static constexpr const char* kFileName = "quillmart_database.sqlite";

  explicit AppDatabase(std::shared_ptr<tables::DatabaseConnection> connection);

  // A connection usable at once that opens the database file in the application-support
  // folder on the worker.
  static std::shared_ptr<tables::DatabaseConnection> openConnection();
  // The same over a given file (tests, tools).
  static std::shared_ptr<tables::DatabaseConnection> openConnection(const QString& path);
  // The folder the database file lives in, created when missing.
  static QString applicationSupportFolder(QString* error = nullptr);

#define QM_APP_DB_MEMBER(Decl, member) Decl##Table member{this};
  QM_APP_DATABASE_TABLES(QM_APP_DB_MEMBER)
#undef QM_APP_DB_MEMBER

  int schemaVersion() const override { return kSchemaVersion; }
  std::vector<const tables::TableInfoBase*> allTables() const override;
  const tables::MigrationStrategy& migration() const override;
  AppDatabaseManager managers();

  template <typename Tbl>
  tables::SelectStatement<Tbl> select(const Tbl& table) {
    return tables::select(this, table);
  }
  template <typename Tbl>
  tables::InsertStatement<Tbl> into(const Tbl& table) {
    return tables::into(this, table);
  }
  template <typename Tbl>
  tables::UpdateStatement<Tbl> update(const Tbl& table) {
    return tables::update(this, table);
  }
  template <typename Tbl>
  tables::DeleteStatement<Tbl> deleteFrom(const Tbl& table) {
    return tables::deleteFrom(this, table);
  }
  tables::JoinedSelect selectJoined(const tables::TableInfoBase& from) { return tables::JoinedSelect(this, from); }
  QCoro::Task<> batch(const std::function<void(tables::Batch&)>& build) { return tables::runBatch(this, build); }

 private:
  mutable std::optional<tables::MigrationStrategy> migration_;
};

// The root of the table managers; each getter builds a new manager.
class AppDatabaseManager {
 public:
  explicit AppDatabaseManager(AppDatabase* database) : db_(database) {}
  AppDatabase* database() const { return db_; }

  // Getters of the managed tables, in order: settingTable, paymentTable, productTable,
  // categoryTable, printerTable, orderTable, holdedCartTable, productSyncTable (added as
  // their tables are declared).
  SettingTableTableTableManager settingTable() const { return manager(db_->settingTable); }
  PaymentTableTableTableManager paymentTable() const { return manager(db_->paymentTable); }
  ProductTableTableTableManager productTable() const { return manager(db_->productTable); }
  CategoryTableTableTableManager categoryTable() const { return manager(db_->categoryTable); }
  PrinterTableTableTableManager printerTable() const { return manager(db_->printerTable); }
  OrderTableTableTableManager orderTable() const { return manager(db_->orderTable); }
  HoldedCartTableTableTableManager holdedCartTable() const { return manager(db_->holdedCartTable); }
  ProductSyncTableTableTableManager productSyncTable() const { return manager(db_->productSyncTable); }

  // A manager over any declared table.
  template <typename Tbl>
  tables::TableManager<Tbl> manager(const Tbl& table) const {
    return tables::TableManager<Tbl>(db_, table);
  }

 private:
  AppDatabase* db_;
};
