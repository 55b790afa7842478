#pragma once
#include <QString>
#include <QWidget>

// Stands in for a screen that a later version adds: its title, a back arrow and a line saying the
// screen is not built yet. The route that opens it is replaced when the screen exists.
class NotBuiltPage : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kText = QStringLiteral("This screen is not built yet.");
  explicit NotBuiltPage(const QString& title, QWidget* parent = nullptr);
  const QString& title() const { return title_; }

 private:
  QString title_;
};
