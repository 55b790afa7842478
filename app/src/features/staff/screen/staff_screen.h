#pragma once
#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "features/staff/models/staff_model.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class StaffCubit;

// One staff member in the list. The menu holds only what the person at the till may do.
class StaffTile : public QFrame {
  Q_OBJECT
 public:
  StaffTile(const StaffModel& staff, bool ownerOperating, bool canUpdate, bool canToggle, bool canDelete,
            QWidget* parent = nullptr);
  const StaffModel& staff() const { return staff_; }
  QList<QAction*> menuActions() const;
  QString initials() const;
  QString passcodeLine() const;  // empty when not shown

  // The name with surrounding blanks removed; the first letters of its first two words.
  static QString initialsOf(const QString& name);

 Q_SIGNALS:
  void editRequested();
  void activeToggleRequested();
  void deleteRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  StaffModel staff_;
  bool tappable_ = false;
  QToolButton* menu_ = nullptr;
};

// The restaurant's staff: search, filters and sorting; add, edit, activate, deactivate and
// delete as the gate allows; the roles page; the owner's own profile while the owner operates.
class StaffScreen : public QWidget {
  Q_OBJECT
 public:
  explicit StaffScreen(QWidget* parent = nullptr);
  // Shows `cubit`'s state without loading (previews); takes ownership.
  explicit StaffScreen(StaffCubit* cubit, QWidget* parent = nullptr);

  StaffCubit* cubit() const { return cubit_; }
  QList<StaffTile*> tiles() const;
  QLineEdit* searchField() const { return search_; }
  QComboBox* statusBox() const { return status_; }
  QComboBox* roleBox() const { return role_; }
  QComboBox* sortBox() const { return sort_; }
  QPushButton* addButton() const { return add_; }
  QToolButton* ownerButton() const { return owner_; }
  QToolButton* rolesButton() const { return roles_; }
  QToolButton* refreshButton() const { return refresh_; }
  // What the list area shows: "loading", "error", "empty" or "list".
  QString bodyKind() const;
  QString messageText() const;

  // Opens the staff form for `staff` (a new member when absent), when an active role exists.
  void openForm(std::optional<StaffModel> staff);
  void toggleActive(const StaffModel& staff);
  void confirmDelete(const StaffModel& staff);
  void openOwnerProfile();
  void openRoles();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void render();
  void arrangeFilters();
  static QCoro::Task<void> runToggle(QPointer<StaffScreen> self, StaffModel staff);
  static QCoro::Task<void> runDelete(QPointer<StaffScreen> self, StaffModel staff);
  static QCoro::Task<void> runOwner(QPointer<StaffScreen> self);

  StaffCubit* cubit_;
  QToolButton* owner_;
  QToolButton* roles_;
  QToolButton* refresh_;
  QLineEdit* search_;
  QComboBox* status_;
  QComboBox* role_;
  QComboBox* sort_;
  QGridLayout* filters_;
  int filterColumns_ = 0;
  QPushButton* add_;
  QStackedLayout* body_;
  QLabel* errorText_;
  QWidget* list_;
  QVBoxLayout* listColumn_;
  QScrollArea* scroll_;
  bool rendering_ = false;
};
