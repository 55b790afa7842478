#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "core/clock.h"

class QNetworkAccessManager;

// The register's status dot: asks a status address whether it answers, at start, every
// `interval` and on a tap, each time waiting at most 10 seconds. Grey while a check runs, then
// green for HTTP 200 and red for anything else; the tooltip tells the time of the last check.
// Uses neither the back office nor the session: a plain GET without the program's headers.
class ServerHealthWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kCheckLimitMs = 10000;

  ServerHealthWidget(QString statusUrl, qint64 intervalMs = 30000, double size = 16, QWidget* parent = nullptr);
  ~ServerHealthWidget() override;

  bool isOnline() const { return isOnline_; }
  bool isChecking() const { return isChecking_; }
  const QString& lastChecked() const { return lastChecked_; }
  QString tooltipText() const;
  QSize sizeHint() const override;

  // hh:mm:ss, each with two digits.
  static QString formatTime(const QDateTime& time);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void startCheck();
  void finish(bool online);

  QString statusUrl_;
  double size_;
  bool isOnline_ = false;
  bool isChecking_ = true;
  QString lastChecked_;
  ClockTimer timer_;
  QNetworkAccessManager* client_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once the dot is going away
};
