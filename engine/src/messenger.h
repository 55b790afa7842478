#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "quillmart_module.h"

namespace qm::engine {

// A message waiting for its answer; freed when answered.
struct Response {
  std::function<void(const QByteArray*)> reply;  // null bytes: nobody handles the channel
};

// Carries messages between the plugins (platform side) and the module. Every delivery and every
// reply is queued on the event loop.
class Messenger : public QObject {
 public:
  using ReplyFn = std::function<void(const QByteArray*)>;
  using Handler = std::function<void(const std::string& channel, const QByteArray& data, Response* response)>;

  void setPlatformHandler(const std::string& channel, Handler handler);
  void setModuleHandler(const std::string& channel, Handler handler);
  void sendToPlatform(const std::string& channel, const QByteArray& data, ReplyFn reply);
  void sendToModule(const std::string& channel, const QByteArray& data, ReplyFn reply);
  void respond(Response* response, const uint8_t* data, size_t size);

 private:
  void deliver(std::map<std::string, Handler>& handlers, const std::string& channel, const QByteArray& data,
               ReplyFn reply);
  std::map<std::string, Handler> platformHandlers_;
  std::map<std::string, Handler> moduleHandlers_;
};

struct ModuleMessengerHandle {
  QPointer<Messenger> target;
};

// The module's view of the messenger, bound to `handle`.
QmModuleContext moduleContext(ModuleMessengerHandle* handle);

}  // namespace qm::engine
