#pragma once
#include <QFuture>
#include <QString>

// The one logging call: appends "[yyyy-MM-dd HH:mm:ss] [label] message" to the app log.
// Returns at once; the future completes when the line is written or dropped.
QFuture<void> dd(const QString& message, const QString& label = QStringLiteral("dd"));
