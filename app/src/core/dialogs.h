#pragma once
#include <QDialog>
#include <QCoroSignal>
#include <QCoroTask>

// Opens `dialog` window-modally and waits, without blocking the event loop, for its result code.
inline QCoro::Task<int> showDialog(QDialog* dialog) {
  dialog->open();
  const int result = co_await qCoro(dialog, &QDialog::finished);
  co_return result;
}
