#pragma once
// What every fuzz target shares: the program's surroundings set up once, and the input handed to a
// reader in the forms it receives it.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "services/api_provider.h"

// Sets up once what the readers expect of a running program (a Qt application object, a log that
// writes nowhere, a private home folder). libFuzzer calls it before the first input; the replay
// program calls it too.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
inline QString text(const std::uint8_t* data, std::size_t size) { return QString::fromUtf8(bytes(data, size)); }

// The reply ApiProvider makes of `body` answered with `status`: decoded as JSON when
// `declaredJson` (the server's Content-Type said so), else kept as text. None when ApiProvider
// refuses the body (too deep, too large).
std::optional<ApiReply> reply(const QByteArray& body, int status, bool declaredJson);

}  // namespace fuzz
