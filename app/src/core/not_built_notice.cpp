/*
 * Opens a named route, or shows a small dialog in its place when the route table has no page for
 * it. The route is first generated just to read its `instant` flag, then pushed by name.
 */
#include "core/not_built_notice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/navigator.h"
#include "main/routes.h"

void showNotBuiltYet(QWidget* context, const QString& what) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("NotBuiltYetDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(what);
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QLabel(what + QStringLiteral(" is not available in this version yet."), dialog);
  text->setObjectName(QStringLiteral("NotBuiltYetText"));
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // open() returns at once, so the dialog lives on the heap and WA_DeleteOnClose frees it.
  dialog->open();
}

void openNamedOrNotice(QWidget* context, const QString& route, const QString& what, std::function<void()> onClosed) {
  Navigator* navigator = Navigator::of(context);
  // The route table opens unknown names as a page without a way back: keep the staff here.
  if (!navigator || !generateRoute(RouteSettings{route, {}}).instant) {
    showNotBuiltYet(context, what);
    return;
  }
  QFuture<QVariant> closed = navigator->pushNamed(route);
  if (!onClosed) return;
  // Owned by the navigator, so the callback cannot run once the navigator is gone.
  auto* watcher = new QFutureWatcher<QVariant>(navigator);
  QObject::connect(watcher, &QFutureWatcher<QVariant>::finished, watcher, [watcher, onClosed] {
    watcher->deleteLater();
    onClosed();
  });
  // Set after the connection, so a future that has already finished still reports.
  watcher->setFuture(closed);
}
