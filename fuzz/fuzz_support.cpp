/*
 * Gives fuzz targets a throwaway home and turns raw input into a decoded reply. Initialization
 * must come before the first input.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <stdexcept>

#include "core/outside_json.h"
#include "services/app_log.h"
#include "services/reply_body.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Static, so the folder outlasts this call and the paths set from it stay valid.
  static QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Millions of refused inputs would each write a line; the log's folder failing drops them.
  AppLogFile::directory = []() -> QString { throw std::runtime_error("no log while fuzzing"); };
  // Built after the environment is set, so Qt starts with the offscreen platform and private
  // folders.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

namespace fuzz {

std::optional<ApiReply> reply(const QByteArray& body, int status, bool declaredJson) {
  ApiReply r;
  r.statusCode = status;
  r.bytes = body;
  try {
    // Only Refused becomes an empty result; another exception leaves this function and reaches the
    // target.
    r.data = decodeReplyBody(body, ResponseType::json,
                                     declaredJson ? QByteArrayLiteral("application/json") : QByteArrayLiteral("text/html"));
  } catch (const outside_json::Refused&) {
    return std::nullopt;
  }
  return r;
}

}  // namespace fuzz
