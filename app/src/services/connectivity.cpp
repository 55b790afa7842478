/*
 * Turns the platform's connectivity answers into lists of kinds. checkConnectivity() asks once
 * over the method channel, while listen() forwards events as changed(); both decode through
 * kindsOf(), and isOnline() judges such a list.
 */
#include "services/connectivity.h"

#include <QCborArray>
#include <QPointer>

#include "core/method_channel.h"
#include "services/app_log.h"

namespace {

QStringList kindsOf(const QCborValue& value) {
  QStringList kinds;
  // A value neither array nor string gives an empty list, which isOnline() counts as offline.
  if (value.isArray()) {
    for (const QCborValue& kind : value.toArray()) kinds << kind.toString();
  } else if (value.isString()) {
    kinds << value.toString();
  }
  return kinds;
}

}  // namespace

Connectivity::Connectivity(BinaryMessenger* messenger, QObject* parent) : QObject(parent), messenger_(messenger) {}

Connectivity::~Connectivity() {
  if (listening_) EventChannel(eventChannel, messenger_).listen(nullptr);
}

QCoro::Task<QStringList> Connectivity::checkConnectivity() {
  const MethodChannel channel(methodChannel, messenger_);
  try {
    QCoro::Task<QCborValue> call = channel.invokeMethod(QStringLiteral("check"));
    const QCborValue answer = co_await std::move(call);
    co_return kindsOf(answer);
  } catch (const PlatformException& e) {
    dd(QStringLiteral("Connectivity check unavailable (") + e.code + QStringLiteral("), taking the network as present"));
  }
  co_return QStringList{QStringLiteral("other")};
}

void Connectivity::listen() {
  listening_ = true;
  // The pointer turns null when this object is destroyed, so a late event is dropped.
  QPointer<Connectivity> self(this);
  EventChannel(eventChannel, messenger_).listen([self](const QCborValue& value) {
    if (self) Q_EMIT self->changed(kindsOf(value));
  });
}

bool Connectivity::isOnline(const QStringList& kinds) {
  for (const QString& kind : kinds) {
    // One usable kind is enough: "none" with "wifi" is online.
    if (kind != QLatin1String("none")) return true;
  }
  return false;
}
