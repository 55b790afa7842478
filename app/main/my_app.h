#pragma once
#include <QWidget>

#include "core/app_scope.h"
#include "core/navigator.h"

class ActivityListener;

// The root of the user interface: it owns the app-wide holders, the navigator with its route
// table, and the activity listener; its first screen is the splash screen.
class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(QWidget* parent = nullptr);
  ~MyApp() override;
  AppScope& scope() { return *scope_; }
  Navigator& navigator() { return *navigator_; }

 private:
  void provideHolders();
  AppScope* scope_;
  Navigator* navigator_;
  ActivityListener* activity_;
};
