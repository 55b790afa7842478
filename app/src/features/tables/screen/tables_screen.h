#pragma once
#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "tables/app_database.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

// One open check on the tables list: table, item count and amount; answers a tap.
class TableCheckCard : public QFrame {
  Q_OBJECT
 public:
  TableCheckCard(const DiningTableTableData& check, bool joinMode, bool selected, QWidget* parent);
  qint64 checkId() const { return id_; }

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  qint64 id_;
};

// The open dine-in checks as cards: search by table number, pay, send to the kitchen, renumber,
// remove, or join several into one. Reads the local database only; the list is read again on
// every refresh, not watched.
class TablesScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TablesScreen(QWidget* parent = nullptr);

  void refresh();
  // "loading", "empty" or "grid".
  QString bodyKind() const;
  const std::vector<DiningTableTableData>& shownChecks() const { return rows_; }
  QList<TableCheckCard*> cards() const;
  bool joinMode() const { return joinMode_; }
  const QList<qint64>& selected() const { return selected_; }
  QLineEdit* searchField() const { return search_; }
  QToolButton* joinToggle() const { return joinToggle_; }
  QToolButton* refreshButton() const { return refresh_; }
  QPushButton* joinButton() const { return joinButton_; }
  QLabel* banner() const { return banner_; }

  void toggleJoin();
  void tapCard(qint64 checkId);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> load(QPointer<TablesScreen> self, quint64 generation, QString query);
  static QCoro::Task<void> openActions(QPointer<TablesScreen> self, DiningTableTableData check);
  static QCoro::Task<void> pay(QPointer<TablesScreen> self, DiningTableTableData check);
  static QCoro::Task<void> changeNumber(QPointer<TablesScreen> self, DiningTableTableData check);
  static QCoro::Task<void> remove(QPointer<TablesScreen> self, DiningTableTableData check);
  static QCoro::Task<void> joinSelected(QPointer<TablesScreen> self);
  void render();
  void layoutCards();
  void updateJoinControls();

  QString search_text_;
  bool joinMode_ = false;
  QList<qint64> selected_;
  std::vector<DiningTableTableData> rows_;
  bool loaded_ = false;
  quint64 generation_ = 0;

  QLineEdit* search_ = nullptr;
  QToolButton* joinToggle_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QLabel* banner_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QWidget* grid_ = nullptr;
  QGridLayout* gridLayout_ = nullptr;
  QPushButton* joinButton_ = nullptr;
  QList<TableCheckCard*> cards_;
};
