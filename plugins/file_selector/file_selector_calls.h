#pragma once
// The file-selection channel's calls, answered with the system's file dialog.
#include <QCborValue>
#include <QString>
#include <QStringList>
#include <functional>

namespace qm::file_selector {

struct CallError {
  QString code;
  QString message;
};

// What the dialog is asked for.
struct OpenRequest {
  QStringList nameFilters;  // "Images (*.jpg *.png)"; empty: every file
  QString initialDirectory;
  QString confirmButtonText;
  bool operator==(const OpenRequest&) const = default;
};

// Shows a dialog for `request` and calls `done` once with the chosen files (empty: cancelled).
using Chooser = std::function<void(const OpenRequest& request, std::function<void(const QStringList&)> done)>;

// The system's file dialog, window-modal over the active window; answers when it closes.
void systemChooser(const OpenRequest& request, std::function<void(const QStringList&)> done);

// The request of "openFile" {acceptedTypeGroups: [{label, extensions}], initialDirectory,
// confirmButtonText}: one filter per group. Extensions that are not plain words are dropped.
OpenRequest openRequest(const QCborValue& args);

// "openFile" -> the chosen path, or null when the dialog was cancelled; answered through `reply`
// once the user has chosen. Unknown methods throw CallError "not_implemented".
void call(const QString& method, const QCborValue& args, std::function<void(const QCborValue&)> reply,
          const Chooser& chooser = systemChooser);

}  // namespace qm::file_selector
