/*
 * Shows one person's upcoming shifts as a read-only column of day headings and cards, driven by a
 * MyScheduleCubit. The screen takes the cubit over, builds its fixed widgets once, then refills
 * the column from the cubit's state on stateChanged. While the state is loading, a progress page
 * stands in for the column. Pulling the column down runs pullToRefresh, which shows a thin bar
 * until the cubit's refresh ends. The accessors read texts and cards back from the live widgets,
 * so they must skip those a rebuild has replaced.
 */
#include "features/schedule/screen/my_schedule_screen.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/clock.h"
#include "features/schedule/screen/shift_card.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "services/db_helper.h"

namespace {
// Children that show, leaving out those a rebuild has hidden (with their card) until they are
// deleted. New ones show on the next pass of the event loop, so "not hidden on purpose" it is.
template <class T>
QList<T*> shownChildren(QWidget* root, const QString& name = {}) {
  QList<T*> out;
  for (T* w : root->findChildren<T*>(name)) {
    bool replaced = false;
    // Climbs from the match to just below `root`. Qt flags a widget that was never shown as hidden
    // too, but sets WA_WState_ExplicitShowHide once show or hide has been called on it; both
    // together mean hidden on purpose. `root` itself is not tested.
    for (QWidget* at = w; at && at != root && !replaced; at = at->parentWidget())
      replaced = at->isHidden() && at->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (!replaced) out << w;
  }
  return out;
}
}  // namespace

MyScheduleScreen::MyScheduleScreen(qint64 staffId, QString staffName, QWidget* parent, AppDatabase* db,
                                   SyncEngine* engine)
    : MyScheduleScreen(new MyScheduleCubit(staffId, std::move(staffName), db ? *db : DbHelper::instance().database(),
                                           engine),
                       parent) {
  // Runs after the delegated constructor, when stateChanged is already connected, so states that
  // start emits reach render.
  StateHolder::launch(cubit_->start());
}

MyScheduleScreen::MyScheduleScreen(MyScheduleCubit* cubit, QWidget* parent) : QWidget(parent), cubit_(cubit) {
  // As a QObject child the cubit is deleted together with the screen.
  cubit_->setParent(this);
  // render fills these widgets, so they must exist first. The direct render below shows the
  // current state without waiting for a change.
  build();
  connect(cubit_, &StateHolder::stateChanged, this, &MyScheduleScreen::render);
  render();
}

// The base class destructor deletes the cubit after this body, so it is still alive here.
MyScheduleScreen::~MyScheduleScreen() { cubit_->close(); }

void MyScheduleScreen::build() {
  setObjectName(QStringLiteral("MyScheduleScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#MyScheduleScreen, #TimeClockPage { background: #F5F6F8; }") + StaffUi::sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(cubit_->state().staffName + QStringLiteral(" — My Schedule"), this);
  title_ = bar->findChild<QLabel*>(QStringLiteral("title"));
  outer->addWidget(bar);
  refreshBar_ = new QProgressBar(this);
  refreshBar_->setObjectName(QStringLiteral("refreshing"));
  // Equal limits of 0 make QProgressBar show a moving busy bar instead of a percentage.
  refreshBar_->setRange(0, 0);
  refreshBar_->setTextVisible(false);
  refreshBar_->setFixedHeight(4);
  refreshBar_->hide();
  outer->addWidget(refreshBar_);
  progress_ = StaffUi::loadingPage(this);
  outer->addWidget(progress_, 1);
  scroll_ = TimeClockUi::centredColumn(this, 720, &column_);
  scroll_->hide();
  outer->addWidget(scroll_, 1);
  QPointer<MyScheduleScreen> self(this);
  StaffUi::onPullDown(scroll_, [self] {
    if (self) StateHolder::launch(self->pullToRefresh());
  });
}

QCoro::Task<void> MyScheduleScreen::pullToRefresh() {
  // A second pull while one is running ends here, so the first one alone controls the bar.
  if (refreshing_) co_return;
  QPointer<MyScheduleScreen> self(this);
  refreshing_ = true;
  refreshBar_->show();
  auto pull = cubit_->refresh();
  try {
    co_await std::move(pull);
  } catch (const std::exception&) {
    // Pull failures are the engine's; the indicator ends all the same.
  }
  // The screen may have been deleted during the wait; no member may be touched before this check.
  if (!self) co_return;
  refreshing_ = false;
  refreshBar_->hide();
}

QString MyScheduleScreen::title() const { return title_ ? title_->text() : QString(); }

QString MyScheduleScreen::summary() const {
  const auto labels = shownChildren<QLabel>(scroll_->widget(), QStringLiteral("summary"));
  return labels.isEmpty() ? QString() : labels.first()->text();
}

QStringList MyScheduleScreen::dayLabels() const {
  QStringList out;
  for (QLabel* l : shownChildren<QLabel>(scroll_->widget(), QStringLiteral("dayLabel"))) out << l->text();
  return out;
}

QList<ShiftCard*> MyScheduleScreen::cards() const { return shownChildren<ShiftCard>(scroll_->widget()); }

bool MyScheduleScreen::showsNoShifts() const {
  return !shownChildren<QLabel>(scroll_->widget(), QStringLiteral("noShifts")).isEmpty();
}

// isHidden reads the page's own flag, so the answer holds even before the window is on screen,
// when isVisible would still be false.
bool MyScheduleScreen::showsProgress() const { return !progress_->isHidden(); }

void MyScheduleScreen::render() {
  const MyScheduleState& s = cubit_->state();
  progress_->setVisible(s.loading);
  scroll_->setVisible(!s.loading);
  // The column keeps its former contents while loading; they are replaced by the first render
  // after it.
  if (s.loading) return;
  clearLayout(column_);
  QWidget* parent = column_->parentWidget();
  auto* card = new TimeClockUi::Card(parent);
  card->column()->addWidget(TimeClockUi::muted(QStringLiteral("Next two weeks"), card, 13));
  auto* summary = new QLabel(QString::number(s.plannedHours(), 'f', 1) + QStringLiteral(" planned hours · ") +
                                 QString::number(s.shifts.size()) + QStringLiteral(" shifts"),
                             card);
  summary->setObjectName(QStringLiteral("summary"));
  StaffUi::setFont(summary, 22, QFont::Bold);
  card->column()->addWidget(summary);
  column_->addWidget(card);
  if (s.shifts.empty()) {
    auto* none = TimeClockUi::muted(QStringLiteral("No published shifts yet."), parent, 15);
    none->setObjectName(QStringLiteral("noShifts"));
    none->setAlignment(Qt::AlignCenter);
    column_->addWidget(none);
  }
  const QDate today = Clock::instance().now().toLocalTime().date();
  for (const auto& [day, shifts] : s.byDay()) {
    auto* label = TimeClockUi::heading(MyScheduleCubit::dayLabel(day, today), 16, parent);
    label->setObjectName(QStringLiteral("dayLabel"));
    StaffUi::setFont(label, 16, QFont::Bold);
    column_->addWidget(label);
    for (const auto& shift : shifts) column_->addWidget(new ShiftCard(shift, false, false, {}, parent));
    column_->addSpacing(6);
  }
  // Takes up the spare height, so a short list stays at the top.
  column_->addStretch(1);
}
