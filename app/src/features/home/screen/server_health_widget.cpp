/*
 * Shows a dot that tells whether a status address answers. A check is one GET with its own time
 * limit, started by the constructor, by the timer or by a left click. Its end, whether answered,
 * failed or timed out, arrives in one handler that stores the result, renews the tooltip and
 * repaints. A flag shared with the running checks keeps late replies from touching a widget that
 * is being destroyed.
 */
#include "features/home/screen/server_health_widget.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRadialGradient>

#include "services/my_http_overrides.h"

ServerHealthWidget::ServerHealthWidget(QString statusUrl, qint64 intervalMs, double size, QWidget* parent)
    : QWidget(parent), statusUrl_(std::move(statusUrl)), size_(size), client_(MyHttpOverrides::createHttpClient(this)) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(tooltipText());
  // The first check starts here because the timer fires only after a full interval.
  startCheck();
  connect(&timer_, &ClockTimer::timeout, this, &ServerHealthWidget::startCheck);
  timer_.start(intervalMs);
}

ServerHealthWidget::~ServerHealthWidget() {
  // Checks still on their way end while the client goes; they must not touch the dot.
  *alive_ = false;
  timer_.stop();
}

QString ServerHealthWidget::formatTime(const QDateTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

QString ServerHealthWidget::tooltipText() const {
  if (isChecking_) return QStringLiteral("Checking server...");
  return (isOnline_ ? QStringLiteral("Server is online (Last checked: ") : QStringLiteral("Server is offline (Last checked: ")) +
         lastChecked_ + QLatin1Char(')');
}

QSize ServerHealthWidget::sizeHint() const {
  const int side = int(std::ceil(size_ + 10));  // room for the glow
  return {side, side};
}

void ServerHealthWidget::startCheck() {
  // Checks may overlap (a tap while one waits); the one that ends last decides.
  QNetworkRequest request{QUrl(statusUrl_)};
  QNetworkReply* reply = client_->get(request);
  // The limit is a child of its reply, so each overlapping check has its own and both are freed
  // together.
  auto* limit = new ClockTimer(reply);
  limit->setSingleShot(true);
  auto timedOut = std::make_shared<bool>(false);
  // The flag is set before the abort, since aborting makes the reply emit finished and that
  // handler reads it.
  connect(limit, &ClockTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  limit->start(kCheckLimitMs);
  const QPointer<ServerHealthWidget> self(this);
  connect(reply, &QNetworkReply::finished, reply, [self, alive = alive_, reply, limit, timedOut] {
    limit->stop();
    reply->deleteLater();
    // The flag is held by shared pointer, so it can still be read after the widget's own members
    // are gone.
    if (!*alive || !self) return;  // the register is gone: nothing to show
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP answer the status attribute is invalid and counts as offline; so does any
    // other code, such as 204.
    self->finish(!*timedOut && status.isValid() && status.toInt() == 200);
  });
}

void ServerHealthWidget::finish(bool online) {
  isOnline_ = online;
  // Cleared before the tooltip is built, which would otherwise still say that a check is running.
  isChecking_ = false;
  lastChecked_ = formatTime(Clock::instance().now());
  setToolTip(tooltipText());
  update();
}

void ServerHealthWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  isChecking_ = true;
  setToolTip(tooltipText());
  update();
  startCheck();
}

void ServerHealthWidget::paintEvent(QPaintEvent*) {
  const QColor colour = isChecking_ ? QColor(Qt::gray) : isOnline_ ? QColor(0x4C, 0xAF, 0x50) : QColor(0xF4, 0x43, 0x36);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  const double radius = size_ / 2;
  // The glow: the same colour at half opacity, spread 1 and blurred over 4 pixels.
  QColor glow = colour;
  glow.setAlphaF(0.5);
  QRadialGradient gradient(centre, radius + 1 + 4);
  // With the default size of 16 the radius is 8 and the glow reaches 13: it keeps its half opacity
  // up to 9/13, about 0.69, then fades out. The size hint of 26 fits it exactly.
  gradient.setColorAt((radius + 1) / (radius + 5), glow);
  gradient.setColorAt(1.0, Qt::transparent);
  gradient.setColorAt(0.0, glow);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(centre, radius + 5, radius + 5);
  painter.setBrush(colour);
  painter.drawEllipse(centre, radius, radius);
}
