/*
 * Asks the platform side over a method channel for one picture file and turns the reply into an
 * optional path.
 */
#include "features/product/service/image_picker.h"

#include <QCborArray>
#include <QCborMap>

ImagePicker::ImagePicker(BinaryMessenger* messenger) : channel_(channelName, messenger) {
  // The dialog waits on the user.
  channel_.setTimeoutMs(MethodChannel::kNoTimeout);
}

QCoro::Task<std::optional<QString>> ImagePicker::pickImageFile() const {
  const QCborArray extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                              QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp")};
  const QCborMap images{{QStringLiteral("label"), QStringLiteral("Images")},
                        {QStringLiteral("extensions"), extensions}};
  const QCborMap args{{QStringLiteral("acceptedTypeGroups"), QCborArray{images}}};
  const QCborValue result = co_await channel_.invokeMethod(QStringLiteral("openFile"), args);
  // A reply that is not text, such as null, counts as no choice, and so does an empty text, so a
  // caller never receives an empty path.
  if (!result.isString() || result.toString().isEmpty()) co_return std::nullopt;
  co_return result.toString();
}
