/*
 * Carries byte messages between plugins and module, using one table of handlers for each receiving
 * side. Sends and answers are queued on the messenger's event loop, and each delivered message
 * comes with a heap-allocated Response that the handler gives back through respond(). The C
 * functions at the end offer the same service to the module, through a handle that can outlive the
 * messenger.
 */
#include "messenger.h"

#include <memory>

namespace qm::engine {

void Messenger::setPlatformHandler(const std::string& channel, Handler handler) {
  if (handler) platformHandlers_[channel] = std::move(handler);
  else platformHandlers_.erase(channel);
}

void Messenger::setModuleHandler(const std::string& channel, Handler handler) {
  if (handler) moduleHandlers_[channel] = std::move(handler);
  else moduleHandlers_.erase(channel);
}

void Messenger::sendToPlatform(const std::string& channel, const QByteArray& data, ReplyFn reply) {
  deliver(platformHandlers_, channel, data, std::move(reply));
}

void Messenger::sendToModule(const std::string& channel, const QByteArray& data, ReplyFn reply) {
  deliver(moduleHandlers_, channel, data, std::move(reply));
}

// The handler is looked up on delivery, so one set after the send still gets the message and one
// removed in between does not. The table is captured by reference, which holds because Qt drops
// the call if this object is destroyed first.
void Messenger::deliver(std::map<std::string, Handler>& handlers, const std::string& channel,
                        const QByteArray& data, ReplyFn reply) {
  QMetaObject::invokeMethod(
      this,
      [this, &handlers, channel, data, reply = std::move(reply)]() mutable {
        auto it = handlers.find(channel);
        if (it == handlers.end()) {
          if (reply) reply(nullptr);  // already on the event loop
          return;
        }
        // Ownership passes to the handler, which may keep the response and answer later; respond()
        // frees it.
        auto* response = new Response{std::move(reply)};
        Handler handler = it->second;  // the handler may replace itself
        handler(channel, data, response);
      },
      Qt::QueuedConnection);
}

// Takes over the response and frees it even when the sender wanted no reply, so the pointer is
// dead after this call.
void Messenger::respond(Response* response, const uint8_t* data, size_t size) {
  if (!response) return;
  std::unique_ptr<Response> owned(response);
  if (!owned->reply) return;
  // Null means that nobody handles the channel, so an empty answer needs a non-null pointer with
  // size 0.
  if (!data) {
    QMetaObject::invokeMethod(this, [reply = std::move(owned->reply)] { reply(nullptr); }, Qt::QueuedConnection);
    return;
  }
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QMetaObject::invokeMethod(this, [reply = std::move(owned->reply), bytes] { reply(&bytes); },
                            Qt::QueuedConnection);
}

namespace {

bool moduleSend(void* messenger, const char* channel, const uint8_t* data, size_t size, QmModuleReply reply,
                void* userData) {
  auto* handle = static_cast<ModuleMessengerHandle*>(messenger);
  if (!handle || !handle->target || !channel) return false;
  QByteArray bytes(reinterpret_cast<const char*>(data), data ? qsizetype(size) : 0);
  Messenger::ReplyFn fn;
  if (reply) fn = [reply, userData](const QByteArray* r) {
    // The pointer handed on belongs to the queued copy and is good only during the callback.
    if (r) reply(reinterpret_cast<const uint8_t*>(r->constData()), size_t(r->size()), userData);
    else reply(nullptr, 0, userData);
  };
  handle->target->sendToPlatform(channel, bytes, std::move(fn));
  return true;
}

void moduleSetHandler(void* messenger, const char* channel, QmModuleMessageHandler handler, void* userData) {
  auto* handle = static_cast<ModuleMessengerHandle*>(messenger);
  if (!handle || !handle->target || !channel) return;
  if (!handler) {
    handle->target->setModuleHandler(channel, nullptr);
    return;
  }
  handle->target->setModuleHandler(channel, [handler, userData](const std::string& ch, const QByteArray& bytes,
                                                                Response* response) {
    handler(ch.c_str(), reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
            reinterpret_cast<QmModuleResponse*>(response), userData);
  });
}

void moduleSendResponse(void* messenger, QmModuleResponse* response, const uint8_t* data, size_t size) {
  auto* handle = static_cast<ModuleMessengerHandle*>(messenger);
  auto* r = reinterpret_cast<Response*>(response);
  // Without a messenger nobody can be answered, but the response must still be freed; its reply is
  // dropped uncalled.
  if (!handle || !handle->target) {
    delete r;
    return;
  }
  handle->target->respond(r, data, size);
}

}  // namespace

QmModuleContext moduleContext(ModuleMessengerHandle* handle) {
  QmModuleContext context{};
  context.struct_size = sizeof(QmModuleContext);
  // The functions above cast this back to the handle, so it must never be the Messenger itself.
  context.messenger = handle;
  context.send = &moduleSend;
  context.set_handler = &moduleSetHandler;
  context.send_response = &moduleSendResponse;
  return context;
}

}  // namespace qm::engine
