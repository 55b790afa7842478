#pragma once
#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks why an order is rejected: a chip for a common reason, or "Other…" with a reason of one's
// own. "Reject order" is enabled only while there is a reason.
class RejectReasonDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxReason = 191;

  explicit RejectReasonDialog(const QString& orderNumber, QWidget* parent = nullptr);

  // The reason, or none when the order is kept (or the dialog closed any other way).
  static QCoro::Task<std::optional<QString>> show(QWidget* context, QString orderNumber);
  using QDialog::show;

  // The reason "Reject order" would give now; "" when there is none.
  QString reason() const;
  QList<QAbstractButton*> chips() const;
  QLineEdit* otherField() const { return other_; }
  QPushButton* rejectButton() const { return reject_; }
  QPushButton* keepButton() const { return keep_; }
  // Tall enough for all it holds, so it scrolls only on a short window.
  QSize sizeHint() const override;

 private:
  void refresh();
  QWidget* content_;
  QButtonGroup* chips_;
  QLineEdit* other_;
  QLabel* counter_;
  QPushButton* keep_;
  QPushButton* reject_;
};
