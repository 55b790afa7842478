#include "support/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/fake_back_office/fake_back_office.h"

namespace {

// Bound but never listening: connections are refused, and no other socket can bind the port
// (it does not set SO_REUSEADDR). Kept open until the process ends.
quint16 reservePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

quint16 closedLoopbackPort() {
  static const quint16 port = reservePort();
  return port;
}

QString closedBackOfficeBase() {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(closedLoopbackPort()).arg(QLatin1String(FakeBackOffice::kApiPath));
}
