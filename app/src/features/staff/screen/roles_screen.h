#pragma once
#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include "features/staff/models/role_model.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class RolesCubit;

// One row of the roles list. Edit, delete and the tap exist only when the role allows them and
// the person at the till has the right to.
class RoleTile : public QFrame {
  Q_OBJECT
 public:
  RoleTile(const RoleModel& role, bool canEdit, bool canDelete, QWidget* parent = nullptr);
  const RoleModel& role() const { return role_; }
  // The row's menu entries ("Edit", "Delete"...), empty when it has no menu.
  QList<QAction*> menuActions() const;
  bool hasLock() const;

 Q_SIGNALS:
  void editRequested();
  void deleteRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  RoleModel role_;
  bool tappable_ = false;
  QToolButton* menu_ = nullptr;
};

// The roles with their permissions: add, edit, customise a template, delete.
class RolesScreen : public QWidget {
  Q_OBJECT
 public:
  explicit RolesScreen(QWidget* parent = nullptr);
  // Shows `cubit`'s state without loading (previews); takes ownership.
  explicit RolesScreen(RolesCubit* cubit, QWidget* parent = nullptr);

  RolesCubit* cubit() const { return cubit_; }
  QList<RoleTile*> tiles() const;
  QPushButton* addButton() const { return add_; }
  QToolButton* refreshButton() const { return refresh_; }
  // What the body shows: "loading", "error", "empty" or "list".
  QString bodyKind() const;
  QString messageText() const;

  void openForm(std::optional<RoleModel> role);
  void confirmDelete(const RoleModel& role);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void render();
  static QCoro::Task<void> runDelete(QPointer<RolesScreen> self, RoleModel role);

  RolesCubit* cubit_;
  QToolButton* refresh_;
  QPushButton* add_;
  QStackedLayout* body_;
  QLabel* errorText_;
  QWidget* list_;
  QVBoxLayout* listColumn_;
  QScrollArea* scroll_;
};
