/*
 * Runs a module library inside a Qt widget and connects it to the host's plugins through a
 * messenger. A new engine is only settings and a messenger; creating a view controller loads the
 * library, builds the widget, marks the engine running and calls the module's entry point.
 * Registrars are given out only while the engine runs. From then on the controller owns the
 * engine, and destroying it takes down plugins, widget and messenger in that order. The C handles
 * are the C++ objects' own pointers under opaque types.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLibrary>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messenger.h"
#include "quillmart_engine.h"
#include "quillmart_module.h"

struct QmPluginRegistrar_ {
  QmEngine_* engine = nullptr;
  // Each plugin with the function that destroys it, in the order they were added, so that teardown
  // can walk the list backwards.
  std::vector<std::pair<void*, void (*)(void*)>> plugins;
};

struct QmEngine_ {
  QString modulePath;
  QByteArray entrypoint;
  std::vector<std::string> args;
  std::vector<const char*> argv;
  bool running = false;
  bool ownedByController = false;
  qm::engine::Messenger* messenger = nullptr;
  // Handed to the module: stays valid after the engine is gone, so a late send fails softly.
  qm::engine::ModuleMessengerHandle* moduleHandle = nullptr;
  // Registrars sit behind pointers so that one already handed out keeps its address when the
  // vector grows. The order of creation is kept for teardown.
  std::vector<std::pair<std::string, std::unique_ptr<QmPluginRegistrar_>>> registrars;
  QmVoidCallback nextFrame = nullptr;
  void* nextFrameData = nullptr;
  // Turns null by itself if the widget is deleted elsewhere, so it is tested before each use.
  QPointer<QWidget> view;
  // The entry point gets the address of this member, so it stays readable as long as the engine
  // lives.
  QmModuleContext context{};
};

struct QmViewController_ {
  QmEngine_* engine = nullptr;
};

#ifdef _WIN32
#include <shellscalingapi.h>
#endif

namespace {

#ifdef _WIN32
// Creates a QApplication only if the host has none. The arguments are static because Qt refers to
// them for as long as the application exists.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "quillmart";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}
// winId() creates the native window if the widget does not have one yet.
HWND windowOf(QWidget* widget) { return reinterpret_cast<HWND>(widget->winId()); }
#else
void ensureApplication() { qm_win32_ensure_application(); }
HWND windowOf(QWidget* widget) { return qm_win32_window_from_widget(widget); }
#endif

// For a program in /opt/shop, data\app.so becomes data/app.so and then /opt/shop/data/app.so. An
// absolute path skips the last step, and null gives an empty string.
QString resolvePath(const wchar_t* path) {
  if (!path) return {};
  QString p = QString::fromWCharArray(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (QDir::isAbsolutePath(p)) return p;
  return QDir(QCoreApplication::applicationDirPath()).filePath(p);
}

void failView(const QString& reason) {
  if (!reason.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(reason));
  std::fprintf(stderr, "Failed to create view controller.\n");
  std::fflush(stderr);
}

// Clearing the running flag first makes QmEngineGetPluginRegistrar refuse new registrars, so the
// list cannot grow while it is walked. The messenger outlives plugins and widget because both may
// still call it while they are being destroyed.
void destroyEngine(QmEngine_* engine) {
  engine->running = false;
  // Plugins go first (they take their handlers off the messenger), newest first.
  for (auto it = engine->registrars.rbegin(); it != engine->registrars.rend(); ++it) {
    auto& plugins = it->second->plugins;
    for (auto p = plugins.rbegin(); p != plugins.rend(); ++p) p->second(p->first);
    plugins.clear();
  }
  engine->registrars.clear();
  delete engine->view.data();
  // With the target null, a late send from the module returns false instead of reaching the
  // deleted messenger.
  if (engine->moduleHandle) engine->moduleHandle->target = nullptr;
  // Deliveries and replies still queued have the messenger as their context object, so Qt drops
  // them with it.
  delete engine->messenger;
  delete engine;
}

// Empties the slot before the call, so the callback runs once and can itself register another for
// a later frame.
void fireNextFrame(QmEngine_* engine) {
  QmVoidCallback callback = engine->nextFrame;
  void* data = engine->nextFrameData;
  engine->nextFrame = nullptr;
  engine->nextFrameData = nullptr;
  if (callback) callback(data);
  // Lets tests and scripts close the program once it has shown itself.
  if (qEnvironmentVariableIsSet("QM_ENGINE_CLOSE_AFTER_FIRST_FRAME") && engine->view) {
    HWND view = windowOf(engine->view.data());
    // Posted rather than sent, so the close is handled from the message queue and not inside this
    // call.
    if (HWND top = GetParent(view)) PostMessageW(top, WM_CLOSE, 0, 0);
  }
}

}  // namespace

extern "C" {

// Only the library path is required. Nothing is loaded here, so a wrong path shows up when the
// view controller is created.
QmEngineRef QmEngineCreate(const QmEngineProperties* properties) {
  if (!properties || !properties->aot_library_path) return nullptr;
  ensureApplication();
  auto* engine = new QmEngine_;
  engine->modulePath = resolvePath(properties->aot_library_path);
  engine->entrypoint = properties->entrypoint ? QByteArray(properties->entrypoint)
                                              : QByteArray(QM_MODULE_DEFAULT_ENTRY_POINT);
  // A null argument, or a null array with a positive count, gives empty strings, so the count
  // still matches.
  for (int i = 0; i < properties->entrypoint_argc; ++i) {
    const char* arg = properties->entrypoint_argv ? properties->entrypoint_argv[i] : nullptr;
    engine->args.emplace_back(arg ? arg : "");
  }
  // Needs its own loop after args is complete: growing args can move its strings and leave earlier
  // pointers dangling. For the same reason args must not change afterwards.
  for (auto& a : engine->args) engine->argv.push_back(a.c_str());
  engine->argv.push_back(nullptr);
  engine->messenger = new qm::engine::Messenger;
  return engine;
}

bool QmEngineDestroy(QmEngineRef engine) {
  if (!engine || engine->ownedByController) return false;
  destroyEngine(engine);
  return true;
}

// Each failure returns before the engine is changed, so it still belongs to the caller, who can
// try again or destroy it.
QmViewControllerRef QmViewControllerCreate(int width, int height, QmEngineRef engine) {
  if (!engine) {
    failView({});
    return nullptr;
  }
  QLibrary library(engine->modulePath);
  // Module code stays mapped for the run: Qt keeps pointers into it (meta-objects, resources).
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    failView(library.errorString());
    return nullptr;
  }
  auto entry = reinterpret_cast<QmModuleEntryPoint>(library.resolve(engine->entrypoint.constData()));
  if (!entry) {
    failView(QStringLiteral("No entry point %1 in %2").arg(QString::fromLatin1(engine->entrypoint), engine->modulePath));
    return nullptr;
  }

  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("qm_engine_view"));
  // Closing this widget must not count as closing the last window, which would let Qt end the
  // application.
  view->setAttribute(Qt::WA_QuitOnClose, false);
  view->setFocusPolicy(Qt::StrongFocus);
  // The size comes in device pixels while Qt resizes in logical ones: a width of 1280 at ratio 1.5
  // becomes 853. A size of zero is raised to 1.
  qreal ratio = view->screen() ? view->screen()->devicePixelRatio() : 1.0;
  view->resize(std::max(1, int(std::lround(width / ratio))), std::max(1, int(std::lround(height / ratio))));
  engine->view = view;
  windowOf(view);

  auto* controller = new QmViewController_{engine};
  // Everything from here to the call must be in place first, because the module may fill the
  // widget and send messages from inside its entry point.
  engine->ownedByController = true;
  engine->running = true;
  engine->moduleHandle = new qm::engine::ModuleMessengerHandle{engine->messenger};
  engine->context = qm::engine::moduleContext(engine->moduleHandle);
  engine->context.root_widget = view;
  engine->context.argc = int(engine->args.size());
  engine->context.argv = engine->argv.data();
  entry(&engine->context);
  return controller;
}

void QmViewControllerDestroy(QmViewControllerRef controller) {
  if (!controller) return;
  if (controller->engine) destroyEngine(controller->engine);
  delete controller;
}

QmEngineRef QmViewControllerGetEngine(QmViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

QmViewRef QmViewControllerGetView(QmViewControllerRef controller) {
  if (!controller || !controller->engine || !controller->engine->view) return nullptr;
  // The view handle is the controller's pointer under another type, not the widget; QmViewGetHWND
  // casts it back.
  return reinterpret_cast<QmViewRef>(controller);
}

HWND QmViewGetHWND(QmViewRef viewRef) {
  auto* controller = reinterpret_cast<QmViewController_*>(viewRef);
  if (!controller || !controller->engine || !controller->engine->view) return nullptr;
  return windowOf(controller->engine->view.data());
}

// The messenger is the timer's context object, so if the engine is destroyed first the lambda
// never runs with a stale pointer. When the module holds the first frame, the callback stays
// registered and needs another call to this function to fire.
void QmViewControllerForceRedraw(QmViewControllerRef controller) {
  if (!controller || !controller->engine) return;
  QmEngine_* engine = controller->engine;
  // On the event loop, as a real frame would be: a hidden view does not paint, so draw it off screen.
  QTimer::singleShot(0, engine->messenger, [engine] {
    if (!engine->view) return;
    QWidget* view = engine->view;
    // The module asked for no frame yet: the host's callback waits, and its window stays hidden.
    if (view->property(QM_MODULE_HOLD_FIRST_FRAME).toBool()) return;
    // The image has device pixels and knows its ratio, so a view of 800 x 600 at ratio 2 is drawn
    // into 1600 x 1200.
    qreal ratio = view->devicePixelRatioF();
    QImage frame(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    view->render(&frame);
    fireNextFrame(engine);
  });
}

bool QmEngineProcessExternalWindowMessage(QmEngineRef engine, HWND, UINT, WPARAM, LPARAM, LRESULT* result) {
  // The view is a Qt widget and gets its own events; nothing at the top level is the engine's.
  if (result) *result = 0;
  return false;
}

void QmEngineReloadSystemFonts(QmEngineRef engine) {
  if (!engine || !engine->view) return;
  // sendEvent reaches just the widget it is given, so every descendant gets the event separately.
  QEvent change(QEvent::ApplicationFontChange);
  QCoreApplication::sendEvent(engine->view, &change);
  for (QWidget* child : engine->view->findChildren<QWidget*>()) QCoreApplication::sendEvent(child, &change);
  engine->view->update();
}

// There is one slot: a second call before the frame replaces the first callback, and null clears
// it.
void QmEngineSetNextFrameCallback(QmEngineRef engine, QmVoidCallback callback, void* userData) {
  if (!engine) return;
  engine->nextFrame = callback;
  engine->nextFrameData = userData;
}

// The same name gives the same registrar again, and a null name counts as the empty one.
QmPluginRegistrarRef QmEngineGetPluginRegistrar(QmEngineRef engine, const char* pluginName) {
  if (!engine || !engine->running) {
    std::fprintf(stderr, "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
    std::fflush(stderr);
    return nullptr;
  }
  std::string name = pluginName ? pluginName : "";
  for (auto& [n, registrar] : engine->registrars)
    if (n == name) return registrar.get();
  auto registrar = std::make_unique<QmPluginRegistrar_>();
  registrar->engine = engine;
  engine->registrars.emplace_back(name, std::move(registrar));
  return engine->registrars.back().second.get();
}

UINT QmGetDpiForMonitor(HMONITOR monitor) {
  UINT x = 96, y = 96;
  if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK) return 96;
  return x;
}

void QmEngineResyncOutputStreams(void) {
  std::fflush(stdout);
  std::fflush(stderr);
  // A stream in a failed state ignores further output until clear() resets it.
  std::cout.clear();
  std::cerr.clear();
}

QmMessengerRef QmPluginRegistrarGetMessenger(QmPluginRegistrarRef registrar) {
  if (!registrar || !registrar->engine) return nullptr;
  return reinterpret_cast<QmMessengerRef>(registrar->engine->messenger);
}

void QmPluginRegistrarAddPlugin(QmPluginRegistrarRef registrar, void* plugin, void (*destroy)(void*)) {
  // Teardown calls the destroy function without a test, so a plugin that comes without one is not
  // recorded and stays with the caller.
  if (!registrar || !destroy) return;
  registrar->plugins.emplace_back(plugin, destroy);
}

HWND QmPluginRegistrarGetView(QmPluginRegistrarRef registrar) {
  if (!registrar || !registrar->engine || !registrar->engine->view) return nullptr;
  return windowOf(registrar->engine->view.data());
}

// True means the message was queued, not that a handler exists; a missing handler shows up as a
// null reply.
bool QmMessengerSend(QmMessengerRef messenger, const char* channel, const uint8_t* data, size_t size,
                     QmBinaryReply reply, void* userData) {
  auto* m = reinterpret_cast<qm::engine::Messenger*>(messenger);
  if (!m || !channel) return false;
  // Copied because delivery happens after this call, when the caller's buffer may be gone.
  QByteArray bytes(reinterpret_cast<const char*>(data), data ? qsizetype(size) : 0);
  qm::engine::Messenger::ReplyFn fn;
  if (reply) fn = [reply, userData](const QByteArray* r) {
    if (r) reply(reinterpret_cast<const uint8_t*>(r->constData()), size_t(r->size()), userData);
    else reply(nullptr, 0, userData);
  };
  m->sendToModule(channel, bytes, std::move(fn));
  return true;
}

void QmMessengerSendResponse(QmMessengerRef messenger, QmResponseHandle* response, const uint8_t* data,
                             size_t size) {
  auto* m = reinterpret_cast<qm::engine::Messenger*>(messenger);
  if (!m) return;
  m->respond(reinterpret_cast<qm::engine::Response*>(response), data, size);
}

// The user data is kept as a bare pointer, so its owner must remove the handler before freeing it.
// Removal also covers messages already queued, since the handler is looked up at delivery.
void QmMessengerSetMessageHandler(QmMessengerRef messenger, const char* channel, QmBinaryMessageHandler handler,
                                  void* userData) {
  auto* m = reinterpret_cast<qm::engine::Messenger*>(messenger);
  if (!m || !channel) return;
  if (!handler) {
    m->setPlatformHandler(channel, nullptr);
    return;
  }
  m->setPlatformHandler(channel, [m, handler, userData](const std::string& ch, const QByteArray& bytes,
                                                        qm::engine::Response* response) {
    handler(reinterpret_cast<QmMessengerRef>(m), ch.c_str(), reinterpret_cast<const uint8_t*>(bytes.constData()),
            size_t(bytes.size()), reinterpret_cast<QmResponseHandle*>(response), userData);
  });
}

}  // extern "C"
