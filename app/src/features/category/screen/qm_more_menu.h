#pragma once
#include <QToolButton>

class AppDatabase;
class QMenu;

// The register's settings pop-up (a gear): refresh from the server, the grid's column count,
// open checks, alert sound, payment setup (with the right), the app log and log-out. Built
// afresh at each opening, so the permission and the check mark are those of that moment.
class QmMoreMenu : public QToolButton {
  Q_OBJECT
 public:
  // `db` null: DbHelper's database (where the tip settings row is read).
  explicit QmMoreMenu(QWidget* parent = nullptr, AppDatabase* db = nullptr);

  // The pop-up as it would open now (the caller owns it).
  QMenu* buildMenu();
  // "Version: " and the version without its build number; "latest" when there is none.
  static QString versionLabel(const QString& applicationVersion);
  // The gateway address of a payment row's "gateway" value: "ws://" host ":" port (5000 when
  // the port is missing or not a number).
  static QString gatewayAddress(const QString& gateway);

  void sync();
  void openSetup();

 private:
  void showMenu();
  AppDatabase* db_;
};
