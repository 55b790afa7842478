#pragma once
#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <optional>

#include "features/kiosk_devices/models/kiosk_device_model.h"

class KioskDevicesCubit;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// How a kiosk card names a kiosk's state.
struct KioskStatusLook {
  QString text;
  QColor color;
};

namespace KioskText {
KioskStatusLook statusOf(const KioskDeviceModel& kiosk);
// "Online", "Never seen", "Seen just now", "Seen 5m ago", "Seen 3h ago", "Seen 2d ago".
QString lastSeen(const KioskDeviceModel& kiosk, const QDateTime& now);
// "ID 7  ·  windows  ·  v1.4.2  ·  Online"
QString subtitle(const KioskDeviceModel& kiosk, const QDateTime& now);
// The name, or "Kiosk " and the id when it has none.
QString title(const KioskDeviceModel& kiosk);
}  // namespace KioskText

// One kiosk: icon, name, status chip, subtitle, health dots (active kiosks), and its actions,
// beside the details when the card is 520 wide or more, below them otherwise.
class KioskCard : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kWideCard = 520;
  KioskCard(const KioskDeviceModel& kiosk, QWidget* parent = nullptr);
  const KioskDeviceModel& kiosk() const { return kiosk_; }
  QString statusText() const;
  QString subtitleText() const;
  // "Printer" and "Terminal" with their colours; empty for a kiosk that is not active.
  QList<QPair<QString, QColor>> healthDots() const;
  QPushButton* unpairButton() const { return unpair_; }
  QPushButton* pairButton() const { return pair_; }
  bool actionsBeside() const { return beside_; }

 Q_SIGNALS:
  void unpairRequested();
  void pairRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeActions(bool beside);
  KioskDeviceModel kiosk_;
  QLabel* chip_;
  QLabel* subtitle_;
  QBoxLayout* top_;
  QVBoxLayout* column_;
  QWidget* actions_;
  QPushButton* unpair_ = nullptr;
  QPushButton* pair_;
  QList<QPair<QString, QColor>> dots_;
  bool beside_ = true;
};

// The restaurant's kiosks with their health; pairs, re-pairs and unpairs them. Owns its holder,
// which reloads the list every 5 s while the screen shows.
class KioskDevicesScreen : public QWidget {
  Q_OBJECT
 public:
  explicit KioskDevicesScreen(QWidget* parent = nullptr);
  // Over `cubit` as it is (screenshots): no load is started. The screen owns it.
  explicit KioskDevicesScreen(KioskDevicesCubit* cubit, QWidget* parent = nullptr);
  ~KioskDevicesScreen() override;

  KioskDevicesCubit* cubit() const { return cubit_; }
  QToolButton* refreshButton() const { return refresh_; }
  QToolButton* pairNewButton() const { return pairNew_; }
  QList<KioskCard*> cards() const;
  enum class Body { loading, error, empty, list };
  Body body() const;
  QString errorText() const;

  // The pairing dialog, for a new kiosk when `kiosk` is none (the title bar's and the empty view's
  // "Pair New Kiosk").
  void openPairing(std::optional<KioskDeviceModel> kiosk);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  void render();
  QCoro::Task<void> confirmUnpair(KioskDeviceModel kiosk);

  KioskDevicesCubit* cubit_;
  QToolButton* refresh_;
  QToolButton* pairNew_;
  QStackedWidget* pages_;
  QLabel* error_;
  QVBoxLayout* list_;
  QScrollArea* scroll_;
  bool live_ = true;  // false over a holder given as it is
};
