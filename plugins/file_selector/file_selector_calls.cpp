/*
 * Lets the user pick a file for an openFile call and replies with its path. The arguments become
 * an OpenRequest, which goes to a chooser such as systemChooser; the chooser reports back through
 * a callback, so the reply can come after call has returned.
 */
#include "file_selector_calls.h"

#include <QApplication>
#include <QCborArray>
#include <QCborMap>
#include <QFileDialog>
#include <QRegularExpression>

namespace qm::file_selector {

namespace {
QString textOf(const QCborMap& map, const char* key) {
  const QCborValue value = map.value(QLatin1String(key));
  return value.isString() ? value.toString() : QString();
}
}  // namespace

OpenRequest openRequest(const QCborValue& args) {
  // Extensions with dots, spaces, wildcards or parentheses are dropped, since they could change
  // what the filter means.
  static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9_+-]{1,16}$"));
  OpenRequest request;
  const QCborMap map = args.toMap();
  for (const QCborValue& entry : map.value(QStringLiteral("acceptedTypeGroups")).toArray()) {
    const QCborMap group = entry.toMap();
    QString label = textOf(group, "label");
    // Qt takes the patterns from the parentheses, so the label must not bring its own: "Images
    // (web)" with png and jpg becomes "Images web (*.png *.jpg)".
    label.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    QStringList patterns;
    for (const QCborValue& ext : group.value(QStringLiteral("extensions")).toArray()) {
      const QString word = ext.toString();
      if (plainWord.match(word).hasMatch()) patterns << QStringLiteral("*.") + word;
    }
    // A group left with no usable extension shows all files rather than none.
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    request.nameFilters << QStringLiteral("%1 (%2)").arg(label.trimmed().isEmpty() ? QStringLiteral("Files") : label.trimmed(),
                                                        patterns.join(QLatin1Char(' ')));
  }
  request.initialDirectory = textOf(map, "initialDirectory");
  request.confirmButtonText = textOf(map, "confirmButtonText");
  return request;
}

void systemChooser(const OpenRequest& request, std::function<void(const QStringList&)> done) {
  // Without an active window the parent is null and the dialog stands on its own.
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
  if (!request.initialDirectory.isEmpty()) dialog->setDirectory(request.initialDirectory);
  if (!request.confirmButtonText.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.confirmButtonText);
  // The selection is read in this handler, while the dialog still exists; WA_DeleteOnClose removes
  // it afterwards. Cancelling passes an empty list.
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
    done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
  });
  dialog->open();
}

void call(const QString& method, const QCborValue& args, std::function<void(const QCborValue&)> reply,
          const Chooser& chooser) {
  // Thrown before the chooser runs, so reply is not called for an unknown method.
  if (method != QLatin1String("openFile"))
    throw CallError{QStringLiteral("not_implemented"), method + QStringLiteral(" is not implemented.")};
  chooser(openRequest(args), [reply](const QStringList& files) {
    // A null reply tells the caller that nothing was chosen.
    reply(files.isEmpty() ? QCborValue(nullptr) : QCborValue(files.first()));
  });
}

}  // namespace qm::file_selector
