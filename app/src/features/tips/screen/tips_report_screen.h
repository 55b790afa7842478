#pragma once
#include <QAbstractListModel>
#include <QCheckBox>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <vector>

#include "features/tips/models/tip_config.h"
#include "features/tips/repository/tip_report_repository.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

// The tip rows for a list view, painted by TipRowDelegate.
class TipReportModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { KindRole = Qt::UserRole + 1, NameRole, SubtitleRole, TotalRole };
  using QAbstractListModel::QAbstractListModel;
  void setRows(std::vector<TipReportRow> rows);
  const std::vector<TipReportRow>& rows() const { return rows_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // "3 orders   •   Cash $4.00   •   Card $5.50", with the owner note on its own line for staff id 0.
  static QString subtitle(const TipReportRow& row);

 private:
  std::vector<TipReportRow> rows_;
};

class TipRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The owner's tip settings: the two account flags (owner only) and the till's presets.
class TipSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // Sends the changed account flags; true when the server took them.
  using FlagSender = std::function<QCoro::Task<bool>(std::optional<bool> askInPerson, std::optional<bool> askOnTerminal)>;

  TipSettingsDialog(const TipConfig& current, bool ownerOperating, QWidget* parent = nullptr);
  // Numbers above 0 and at most 100, in the typed order ("%" and blanks ignored); 15, 18 and 20
  // when none remains.
  static QList<double> parsePresets(const QString& text);
  // "15, 18, 20".
  static QString presetText(const QList<double>& presets);

  QCheckBox* askSwitch() const { return ask_; }
  QCheckBox* terminalSwitch() const { return terminal_; }
  QCheckBox* customSwitch() const { return custom_; }
  QLineEdit* presetsField() const { return presets_; }

  // Shows the dialog and saves on "Save": flags to the server (owner only, changed ones only),
  // then the till's settings. `sendFlags` defaults to the account's payment settings.
  static QCoro::Task<void> run(QWidget* parent, AppDatabase& db, FlagSender sendFlags = {});

 private:
  QCheckBox* ask_;
  QCheckBox* terminal_;
  QCheckBox* custom_;
  QLineEdit* presets_;
};

// "Tips": tips per staff member in a period from the till's sales, with a CSV export.
class TipsReportScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TipsReportScreen(QWidget* parent = nullptr);  // on DbHelper's database
  explicit TipsReportScreen(AppDatabase& db, QWidget* parent = nullptr);

  using Range = TipReportRepository::Range;
  Range range() const { return range_; }
  void setRange(Range range);
  void reload();
  // "loading", "error", "empty" or "list".
  QString bodyKind() const;
  TipReportModel* model() const { return model_; }
  QListView* listView() const { return list_; }
  QList<QPushButton*> rangeChips() const { return chips_; }
  QToolButton* refreshButton() const { return refresh_; }
  QToolButton* settingsButton() const { return settings_; }
  QPushButton* exportButton() const { return export_; }
  QLabel* messageLabel() const { return message_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* splitLabel() const { return split_; }
  // Where exports go (the documents folder unless set).
  static std::function<QString()>& exportFolder();
  // How the settings dialog sends the account's flags (the payment settings unless set).
  static TipSettingsDialog::FlagSender& flagSender();

 private:
  void build();
  void exportCsv();
  static QCoro::Task<void> loadRows(QPointer<TipsReportScreen> self, quint64 generation);

  TipReportRepository repository_;
  AppDatabase* db_;
  Range range_ = Range::today;
  quint64 generation_ = 0;
  QToolButton* refresh_ = nullptr;
  QToolButton* settings_ = nullptr;
  QList<QPushButton*> chips_;
  QStackedLayout* body_ = nullptr;
  QWidget* loading_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* listPage_ = nullptr;
  QListView* list_ = nullptr;
  TipReportModel* model_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* split_ = nullptr;
  QPushButton* export_ = nullptr;
};
