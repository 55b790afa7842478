#include "main/my_app.h"

#include <QApplication>
#include <QVBoxLayout>

#include "core/app_behaviours.h"
#include "core/inactivity_monitor.h"
#include "core/clock.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/category/bloc/category_bloc.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/find_printer/bloc/printer_bluetooth_bloc.h"
#include "features/find_printer/bloc/saved_printer_bloc.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/product/bloc/product_list_bloc.h"
#include "features/holded_cart/bloc/holded_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/bloc/valor_bloc.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/sync/bloc/sync_cubit.h"
#include "features/time_clock/repository/punch_repository.h"
#include "services/sync_engine.h"
#include "tables/db_bloc.h"
#include "core/safe_viewport.h"
#include "main/routes.h"
#include "style/app_theme.h"

MyApp::MyApp(QWidget* parent)
    : QWidget(parent), scope_(new AppScope(this)), activity_(new ActivityListener(this)) {
  setObjectName(QStringLiteral("MyApp"));
  setWindowTitle(AppTheme::appTitle);
  AppScope::setInstance(scope_);
  provideHolders();
  PopUpPayment::install();
  new AppBehaviours(this);
  qApp->installEventFilter(activity_);

  navigator_ = new Navigator(&generateRoute, this);
  // Every route's content sits inside SafeViewport.
  navigator_->setScreenWrapper([](QWidget* screen) { return new SafeViewport(screen); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(navigator_);
  scope_->createEager();
  // a card sale the last run left without its order is settled before anything charges
  StateHolder::launch(CardSaleRecorder::settleAtLaunch());
  navigator_->pushNamed(QStringLiteral("/"));
}

MyApp::~MyApp() {
  qApp->removeEventFilter(activity_);
  if (AppScope::instance() == scope_) AppScope::setInstance(nullptr);
}

void MyApp::provideHolders() {
  // The app-wide holders, outermost first; each feature adds its own here in its place.
  using C = AppScope::Creation;
  scope_->provide<AuthenticationBloc>(C::Lazy, [] {
    auto* bloc = new AuthenticationBloc;
    bloc->add(CheckingAuthenticationStarted{});
    return bloc;
  });
  scope_->provide<AccountBloc>(C::Lazy, [] { return new AccountBloc; });
  scope_->provide<UserBloc>(C::Lazy, [] {
    auto* bloc = new UserBloc;
    bloc->add(RetrieveLoginUserEvent{Clock::instance().now()});
    return bloc;
  });
  scope_->provide<DbBloc>(C::Lazy, [] { return new DbBloc; });
  scope_->provide<AddToCartBloc>(C::Lazy, [] { return new AddToCartBloc; });
  scope_->provide<CartExistsBloc>(C::Lazy, [] {
    auto* bloc = new CartExistsBloc;
    bloc->add(CheckingCartExistsStarted{});
    return bloc;
  });
  scope_->provide<GetCartBloc>(C::Lazy, [] { return new GetCartBloc; });
  scope_->provide<TotalCartBloc>(C::Lazy, [] { return new TotalCartBloc; });
  scope_->provide<HoldedCartBloc>(C::Lazy, [] { return new HoldedCartBloc; });
  // The register's order type: to go, a dine-in check or a phone order.
  scope_->provide<SaleTypeCubit>(C::Lazy, [] { return new SaleTypeCubit; });
  // Every receipt, kitchen ticket and drawer pulse goes through this one holder.
  scope_->provide<FindPrinterBloc>(C::Lazy, [] { return new FindPrinterBloc; });
  // The register's menu; its first screen sends the first fetch.
  scope_->provide<CategoryBloc>(C::Lazy, [] { return new CategoryBloc; });
  // The product editor tells the product management list which product it saved.
  scope_->provide<ProductListBloc>(C::Lazy, [] { return new ProductListBloc; });
  // Printing: every receipt, kitchen ticket and drawer pulse goes through the one FindPrinterBloc.
  scope_->provide<FindPrinterBloc>(C::Lazy, [] { return new FindPrinterBloc; });
  scope_->provide<SavedPrinterBloc>(C::Lazy, [] { return new SavedPrinterBloc; });
  scope_->provide<PrinterBluetoothBloc>(C::Lazy, [] { return new PrinterBluetoothBloc; });
  // The card service's holder, which the gateway form listens to.
  scope_->provide<ValorBloc>(C::Lazy, [] { return new ValorBloc; });
  // Eager: the outboxes are emptied from launch, signed in or not. Making it opens the database.
  scope_->provide<SyncCubit>(C::Eager, [] { return new SyncCubit; });
  // A punch is sent as soon as it is stored; the outbox keeps it due when that send fails.
  PunchRepository::setPushStarter([] { StateHolder::launch(SyncEngine::instance().flushTimePunches()); });
  // Polls and listens for kiosk and online orders from launch on, signed in or not.
  scope_->provide<IncomingOrdersCubit>(C::Eager, [] { return new IncomingOrdersCubit; });
}
