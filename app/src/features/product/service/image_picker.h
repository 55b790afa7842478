#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/method_channel.h"

// Picture files chosen by the user, through the file-selection plugin.
class ImagePicker {
 public:
  static inline const QString channelName = QStringLiteral("quillmart/file_selector");
  explicit ImagePicker(BinaryMessenger* messenger = nullptr);

  // Desktop pickers choose files only; there is no camera to take a picture with.
  static bool supportsCamera() { return false; }
  // The picture file the user chose, none when the dialog was cancelled. A failure of the plugin
  // throws PlatformException.
  QCoro::Task<std::optional<QString>> pickImageFile() const;

 private:
  MethodChannel channel_;
};
