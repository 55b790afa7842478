/*
 * Implements a small part of the Win32 API on top of Qt, the C library and dlopen, with one
 * process-wide LayerState behind the calls. A window handle is a record that links a QWidget to a
 * window procedure, and it counts as usable only while it is in the live set. Messages reach a
 * procedure in two ways: Qt events and SendMessageW call it at once, while PostMessageW and
 * PostQuitMessage fill a queue that GetMessageW empties and DispatchMessageW forwards. Callers
 * work in physical pixels and Qt in device-independent ones, so geometry is converted at each
 * crossing. Calls that need a QApplication create it on demand, so the main arguments must be
 * stored before them.
 */
#include "windows.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

class NativeWindow;

// The QPointer turns null when Qt deletes the widget, for instance along with its parent, while
// the handle may still be in the live set. That is why the window calls test both isLive and
// widget.
struct HWND__ {
  QPointer<QWidget> widget;
  // True only for widgets made by CreateWindowExW; DestroyWindow leaves a widget wrapped by
  // qm_win32_window_from_widget alone.
  bool ownsWidget = false;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  UINT dpi = 96;
  std::map<DWORD, DWORD> dwm;
};

struct HICON__ {
  QIcon icon;
};

struct HRSRC__ {
  QByteArray data;
};

namespace {

struct ClassEntry {
  WNDCLASSW cls;
  // Backs cls.lpszClassName, so the caller's string need not outlive RegisterClassW.
  std::wstring name;
};

struct LayerState {
  std::map<std::wstring, ClassEntry> classes;
  std::vector<std::unique_ptr<HWND__>> handles;  // kept for the run: a stale handle never points at freed memory
  // Handles between creation and DestroyWindow, or until a wrapped widget is destroyed.
  // Membership, not a non-null pointer, decides whether a call acts on a window.
  std::set<HWND> live;
  std::deque<MSG> queue;
  std::vector<std::string> args;
  // Pointers into the strings of args, ending in null. QApplication keeps using this array, so it
  // must stay in place as long as the application exists.
  std::vector<char*> argvStore;
  int argc = 0;
  std::wstring commandLine;
  bool commandLineOverridden = false;
  UINT dpiOverride = 0;
  int lightThemeOverride = -2;
  QmDefaultProcObserver defaultProcObserver = nullptr;
  void* defaultProcContext = nullptr;
  // Entries are not removed during the run, so handles and the byte pointers from LockResource
  // stay valid.
  std::map<std::wstring, std::unique_ptr<HRSRC__>> resources;
  std::map<int, std::unique_ptr<HICON__>> icons;
};

LayerState& state() {
  static LayerState s;
  return s;
}

int modulePlaceholder;

// A widget without the property gives 0 and so null. The property can outlast the handle's live
// time, so callers that act on the result check isLive as well.
HWND handleOf(const QWidget* widget) {
  if (!widget) return nullptr;
  return reinterpret_cast<HWND>(widget->property("qm_hwnd").value<quintptr>());
}

bool isLive(HWND window) { return window && state().live.count(window) > 0; }

qreal ratioOf(const QWidget* widget) {
  if (widget && widget->screen()) return widget->screen()->devicePixelRatio();
  if (QGuiApplication::primaryScreen()) return QGuiApplication::primaryScreen()->devicePixelRatio();
  return 1.0;
}

// Rounding makes the two conversions inexact inverses: at ratio 1.5, 100 px becomes 67 and
// converts back to 101 px.
int toDip(int px, qreal ratio) { return int(std::lround(px / ratio)); }
int toPx(int dip, qreal ratio) { return int(std::lround(dip * ratio)); }

// The test override wins even over a null screen. Otherwise the logical DPI is scaled by the pixel
// ratio, so 96 at ratio 1.5 gives 144.
UINT dpiOfScreen(QScreen* screen) {
  if (state().dpiOverride) return state().dpiOverride;
  if (!screen) return 96;
  return UINT(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

std::wstring wide(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

// Integer ids are spelled as "#" and the number, so id 10 becomes "#10". The name must not be null
// when it is a string; FindResourceW rejects null before calling.
std::wstring resourceName(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(ULONG_PTR(name));
  return std::wstring(name);
}

}  // namespace

// A top-level window: turns the Qt events the host cares about into window messages.
class NativeWindow : public QWidget {
 public:
  explicit NativeWindow(HWND handle) : handle_(handle) { setAttribute(Qt::WA_QuitOnClose, false); }
  // Number of event() calls now running on this window. DestroyWindow reads it to decide between
  // deleting the widget at once and deferring that.
  int depth = 0;

 protected:
  bool event(QEvent* e) override {
    // Before the handle goes live and after DestroyWindow retires it, events get plain Qt handling
    // and the procedure is not called.
    if (!isLive(handle_)) return QWidget::event(e);
    ++depth;
    // Lowers the count on every return path. It writes into the widget, so the widget must survive
    // until event() has returned.
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth};
    switch (e->type()) {
      case QEvent::Close:
        // DefWindowProcW destroys the window on WM_CLOSE; Qt must not close it on its own.
        e->ignore();
        SendMessageW(handle_, WM_CLOSE, 0, 0);
        return true;
      case QEvent::Resize: {
        // Qt handles the event first, so the procedure sees the widget in its new state. The size
        // sent is in physical pixels, width in the low word and height in the high word.
        bool done = QWidget::event(e);
        RECT r;
        GetClientRect(handle_, &r);
        SendMessageW(handle_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
        return done;
      }
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate: {
        bool done = QWidget::event(e);
        SendMessageW(handle_, WM_ACTIVATE, e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
        return done;
      }
      case QEvent::ApplicationFontChange: {
        bool done = QWidget::event(e);
        SendMessageW(handle_, WM_FONTCHANGE, 0, 0);
        return done;
      }
      case QEvent::ApplicationPaletteChange:
      case QEvent::ThemeChange: {
        bool done = QWidget::event(e);
        // No colour is passed along; a procedure that wants the new light or dark setting has to
        // read it, as with RegGetValueW.
        SendMessageW(handle_, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        return done;
      }
      case QEvent::ScreenChangeInternal: {
        bool done = QWidget::event(e);
        UINT dpi = dpiOfScreen(screen());
        // Moving between screens of equal DPI sends nothing.
        if (dpi != handle_->dpi && handle_->dpi) {
          RECT r;
          GetWindowRect(handle_, &r);
          // Scales the size and keeps the top left corner. Going from 96 to 144 gives 1.5, so a
          // 640 by 480 window at (100, 100) gets the suggestion (100, 100, 1060, 820).
          double f = double(dpi) / handle_->dpi;
          RECT suggested{r.left, r.top, r.left + LONG((r.right - r.left) * f), r.top + LONG((r.bottom - r.top) * f)};
          handle_->dpi = dpi;
          // The suggested rectangle lives on this stack frame, so the procedure must use it during
          // the call and not keep the pointer.
          SendMessageW(handle_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        }
        return done;
      }
      default:
        return QWidget::event(e);
    }
  }

 private:
  HWND handle_;
};

extern "C" {

void qm_win32_set_main_args(int argc, char** argv) {
  auto& s = state();
  s.args.clear();
  for (int i = 0; i < argc; ++i) s.args.emplace_back(argv[i] ? argv[i] : "");
  s.argvStore.clear();
  // Pointers are taken only after args is complete, since a growing vector would move its strings
  // and leave earlier pointers dangling.
  for (auto& a : s.args) s.argvStore.push_back(a.data());
  s.argvStore.push_back(nullptr);
  s.argc = argc;
}

void qm_win32_ensure_application() {
  if (QCoreApplication::instance()) return;
  auto& s = state();
  if (s.argvStore.empty()) {
    // QApplication keeps references to argc and argv, so even the fallback values need static
    // storage.
    static char name[] = "quillmart";
    static char* fallback[] = {name, nullptr};
    static int fallbackCount = 1;
    new QApplication(fallbackCount, fallback);
  } else {
    new QApplication(s.argc, s.argvStore.data());
  }
  // The host decides when the program ends (WM_QUIT), not Qt.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

// Asking again for the same widget returns the same handle while it is live. The new handle has no
// procedure, so its messages go to DefWindowProcW.
HWND qm_win32_window_from_widget(void* widgetPtr) {
  auto* widget = static_cast<QWidget*>(widgetPtr);
  if (!widget) return nullptr;
  if (HWND existing = handleOf(widget); isLive(existing)) return existing;
  auto& s = state();
  s.handles.push_back(std::make_unique<HWND__>());
  HWND h = s.handles.back().get();
  h->widget = widget;
  s.live.insert(h);
  widget->setProperty("qm_hwnd", QVariant::fromValue(quintptr(h)));
  // Qt may delete the widget without DestroyWindow being called; this retires the handle at that
  // moment.
  QObject::connect(widget, &QObject::destroyed, [h] { state().live.erase(h); });
  return h;
}

void* qm_win32_widget(HWND window) { return isLive(window) ? window->widget.data() : nullptr; }

void qm_win32_test_set_dpi(UINT dpi) { state().dpiOverride = dpi; }
void qm_win32_test_set_light_theme(int value) { state().lightThemeOverride = value; }

// Tests for null rather than live, so attributes can still be read after the window is destroyed.
BOOL qm_win32_test_dwm_attribute(HWND window, DWORD attribute, DWORD* value) {
  if (!window) return FALSE;
  auto it = window->dwm.find(attribute);
  if (it == window->dwm.end()) return FALSE;
  if (value) *value = it->second;
  return TRUE;
}

// An empty string still counts as an override; only null switches back.
void qm_win32_test_set_command_line(LPCWSTR commandLine) {
  state().commandLineOverridden = commandLine != nullptr;
  state().commandLine = wide(commandLine);
}

void qm_win32_test_observe_default_proc(QmDefaultProcObserver observer, void* context) {
  state().defaultProcObserver = observer;
  state().defaultProcContext = context;
}

// A WM_QUIT from PostQuitMessage sits in the same queue, so it is counted here and dropped by the
// clearing call too.
int qm_win32_test_pending_messages() { return int(state().queue.size()); }
void qm_win32_test_clear_messages() { state().queue.clear(); }

// Whatever the name, the result is the same non-null address. It only marks "this module" and is
// not a dlopen handle.
HMODULE WINAPI GetModuleHandleW(LPCWSTR) { return reinterpret_cast<HMODULE>(&modulePlaceholder); }

HCURSOR WINAPI LoadCursor(HINSTANCE, LPCWSTR name) {
  static HICON__ arrow;
  return name ? &arrow : nullptr;
}

// Only integer ids work; id 1 loads ":/host/ICON/1.png". Found icons are cached, so the same id
// returns the same handle, while a missing one is looked up again on the next call.
HICON WINAPI LoadIcon(HINSTANCE, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  qm_win32_ensure_application();
  int id = int(ULONG_PTR(name));
  auto& icons = state().icons;
  auto it = icons.find(id);
  if (it != icons.end()) return it->second.get();
  QString path = QStringLiteral(":/host/ICON/%1.png").arg(id);
  if (!QFile::exists(path)) return nullptr;
  auto icon = std::make_unique<HICON__>();
  icon->icon = QIcon(path);
  HICON raw = icon.get();
  icons[id] = std::move(icon);
  return raw;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* cls) {
  if (!cls || !cls->lpszClassName || !cls->lpfnWndProc) return 0;
  auto& classes = state().classes;
  std::wstring name(cls->lpszClassName);
  if (classes.count(name)) return 0;
  ClassEntry entry{*cls, name};
  classes[name] = entry;
  // The copy still points at the caller's string; this aims it at the stored name, which stays put
  // because map nodes do not move.
  classes[name].cls.lpszClassName = classes[name].name.c_str();
  return ATOM(classes.size());
}

BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE) {
  if (!name) return FALSE;
  return state().classes.erase(std::wstring(name)) ? TRUE : FALSE;
}

// Messages go out in the order WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, and the window is shown
// only afterwards. Returns null for an unregistered class or when the procedure refuses creation.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto& s = state();
  if (!className) return nullptr;
  auto cls = s.classes.find(std::wstring(className));
  if (cls == s.classes.end()) return nullptr;
  qm_win32_ensure_application();
  // The handle keeps its own copy of the procedure, so unregistering the class later does not
  // affect this window.
  WNDPROC proc = cls->second.cls.lpfnWndProc;

  s.handles.push_back(std::make_unique<HWND__>());
  HWND h = s.handles.back().get();
  h->proc = proc;
  h->ownsWidget = true;

  QWidget* widget = nullptr;
  // WS_CHILD without a live parent falls through to a top-level window. A child is a plain
  // QWidget, so its Qt events do not become window messages.
  if ((style & WS_CHILD) && isLive(parent) && parent->widget) {
    widget = new QWidget(parent->widget);
  } else {
    widget = new NativeWindow(h);
  }
  h->widget = widget;
  widget->setProperty("qm_hwnd", QVariant::fromValue(quintptr(h)));
  widget->setWindowTitle(QString::fromStdWString(wide(title)));
  if (cls->second.cls.hIcon) widget->setWindowIcon(cls->second.cls.hIcon->icon);
  qreal ratio = ratioOf(widget);
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT) width = 640;
  if (height == CW_USEDEFAULT) height = 480;
  widget->setGeometry(toDip(x, ratio), toDip(y, ratio), std::max(1, toDip(width, ratio)),
                      std::max(1, toDip(height, ratio)));
  h->dpi = dpiOfScreen(widget->screen());

  // Messages before WM_NCCREATE, as Windows sends them.
  MINMAXINFO info{};
  // Called directly because the handle is not live yet and SendMessageW would drop the message.
  proc(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));

  // Must come before WM_NCCREATE: a procedure that stores its object with SetWindowLongPtrW there
  // would otherwise get 0 and store nothing.
  s.live.insert(h);
  // The values follow the field order of CREATESTRUCTW, height before width and y before x, with
  // the CW_USEDEFAULT replacements already made.
  CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, LONG(style), title, className, exStyle};
  // A zero result abandons the window without WM_DESTROY. A -1 from WM_CREATE goes through
  // DestroyWindow instead, so there the procedure gets WM_DESTROY and WM_NCDESTROY.
  if (!proc(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    s.live.erase(h);
    delete widget;
    return nullptr;
  }
  if (proc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

BOOL WINAPI DestroyWindow(HWND window) {
  if (!isLive(window)) return FALSE;
  if (window->proc) {
    // The handle is still live during both messages, so the procedure can read its user data and
    // clean up.
    window->proc(window, WM_DESTROY, 0, 0);
    window->proc(window, WM_NCDESTROY, 0, 0);
  }
  // Retired before the widget goes, so events caused by hiding or deleting it no longer reach the
  // procedure.
  state().live.erase(window);
  // Read only now, since the procedure may have deleted the widget while handling the messages.
  QWidget* widget = window->widget.data();
  if (window->ownsWidget && widget) {
    widget->hide();
    widget->setProperty("qm_hwnd", QVariant());
    auto* native = dynamic_cast<NativeWindow*>(widget);
    if (native && native->depth > 0) {
      widget->deleteLater();  // still inside its own event handler
    } else {
      delete widget;
    }
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND window) { return isLive(window) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND window) {
  return isLive(window) && window->widget && window->widget->isVisible() ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM lparam) {
  // The observer runs before the default action, so on WM_CLOSE it still sees a window that has
  // not been destroyed.
  if (auto observer = state().defaultProcObserver) observer(window, message, state().defaultProcContext);
  switch (message) {
    case WM_NCCREATE:
      // A zero here would make CreateWindowExW give up, so procedures that pass WM_NCCREATE on
      // depend on this value.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (info) {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Qt reports the desktop size in device-independent units; 1920 by 1080 at ratio 1.5
        // becomes 2880 by 1620.
        QSize size = screen ? screen->virtualSize() * screen->devicePixelRatio() : QSize(1920, 1080);
        info->ptMaxSize = {size.width(), size.height()};
        info->ptMaxTrackSize = {size.width(), size.height()};
        info->ptMinTrackSize = {1, 1};
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Runs the procedure before returning and bypasses the queue. A dead handle gives 0, which looks
// the same as a procedure that returned 0.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!isLive(window)) return 0;
  if (!window->proc) return DefWindowProcW(window, message, wparam, lparam);
  return window->proc(window, message, wparam, lparam);
}

// A null window is accepted: the message reaches the loop, but DispatchMessageW ignores it. A
// window that dies while its message waits is caught later by SendMessageW.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window && !isLive(window)) return FALSE;
  state().queue.push_back(MSG{window, message, wparam, lparam, 0, {0, 0}});
  // GetMessageW may be blocked waiting for Qt events; without the wake-up it would not notice the
  // new entry.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
  return TRUE;
}

// The window and range filters are ignored, and messages come out in posting order.
BOOL WINAPI GetMessageW(LPMSG msg, HWND, UINT, UINT) {
  qm_win32_ensure_application();
  auto& s = state();
  // Qt is pumped only while the queue is empty. Its events may call procedures directly from here,
  // and the loop ends once one of them, or other code, posts a message.
  while (s.queue.empty()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Widgets that DestroyWindow handed to deleteLater are freed here, because processEvents alone
    // can leave deferred deletions pending outside a Qt event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  *msg = s.queue.front();
  s.queue.pop_front();
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  // Queued behind messages already posted, so those are delivered first. The exit code travels in
  // wParam.
  state().queue.push_back(MSG{nullptr, WM_QUIT, WPARAM(exitCode), 0, 0, {0, 0}});
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

// Only the GWLP_USERDATA slot exists. A result of 0 can mean failure or simply that the old value
// was 0.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  if (!isLive(window) || index != GWLP_USERDATA) return 0;
  LONG_PTR old = window->userData;
  window->userData = value;
  return old;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
  if (!isLive(window) || index != GWLP_USERDATA) return 0;
  return window->userData;
}

// A null or dead parent turns the child into a top-level widget. Null is returned on failure and
// also when there was no parent with a handle.
HWND WINAPI SetParent(HWND child, HWND parent) {
  if (!isLive(child) || !child->widget) return nullptr;
  HWND old = handleOf(child->widget->parentWidget());
  QWidget* parentWidget = isLive(parent) ? parent->widget.data() : nullptr;
  child->widget->setParent(parentWidget);
  child->widget->show();  // setParent hides the widget
  return old;
}

// Looks at the direct Qt parent only, so an intermediate widget without a handle gives null.
HWND WINAPI GetParent(HWND window) {
  if (!isLive(window) || !window->widget) return nullptr;
  return handleOf(window->widget->parentWidget());
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  if (!isLive(window) || !window->widget) return FALSE;
  qreal ratio = ratioOf(window->widget);
  window->widget->setGeometry(toDip(x, ratio), toDip(y, ratio), toDip(width, ratio), toDip(height, ratio));
  if (repaint) window->widget->update();
  return TRUE;
}

// Starts from the present geometry and replaces just the parts the flags allow. The insert-after
// window and the other flags have no effect.
BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  if (!isLive(window) || !window->widget) return FALSE;
  QWidget* w = window->widget;
  qreal ratio = ratioOf(w);
  QRect g = w->geometry();
  if (!(flags & SWP_NOMOVE)) g.moveTopLeft(QPoint(toDip(x, ratio), toDip(y, ratio)));
  if (!(flags & SWP_NOSIZE)) g.setSize(QSize(toDip(width, ratio), toDip(height, ratio)));
  w->setGeometry(g);
  return TRUE;
}

// Returns whether the window was visible before, not whether the call worked. Commands other than
// SW_HIDE and SW_SHOWNORMAL all act as a plain show.
BOOL WINAPI ShowWindow(HWND window, int command) {
  if (!isLive(window) || !window->widget) return FALSE;
  BOOL wasVisible = window->widget->isVisible() ? TRUE : FALSE;
  if (command == SW_HIDE) {
    window->widget->hide();
  } else if (command == SW_SHOWNORMAL) {
    window->widget->showNormal();
  } else {
    window->widget->show();
  }
  return wasVisible;
}

HWND WINAPI SetFocus(HWND window) {
  HWND previous = GetFocus();
  if (isLive(window) && window->widget) window->widget->setFocus(Qt::OtherFocusReason);
  return previous;
}

// Climbs from Qt's focus widget to the nearest one with a live handle, so focus on an inner widget
// of a wrapped view counts as focus on the view.
HWND WINAPI GetFocus() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (HWND h = handleOf(w); isLive(h)) return h;
  }
  return nullptr;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  if (!isLive(window) || !window->widget || !rect) return FALSE;
  qreal ratio = ratioOf(window->widget);
  *rect = RECT{0, 0, toPx(window->widget->width(), ratio), toPx(window->widget->height(), ratio)};
  return TRUE;
}

// Edges are rounded, not sizes, so neighbours that touch in Qt units share an edge. At ratio 1.5,
// position 1 with width 1 gives edges 2 and 3.
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  if (!isLive(window) || !window->widget || !rect) return FALSE;
  QWidget* w = window->widget;
  qreal ratio = ratioOf(w);
  QPoint origin = w->isWindow() ? w->geometry().topLeft() : w->mapTo(w->window(), QPoint(0, 0));
  *rect = RECT{toPx(origin.x(), ratio), toPx(origin.y(), ratio), toPx(origin.x() + w->width(), ratio),
               toPx(origin.y() + w->height(), ratio)};
  return TRUE;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
  if (!isLive(window) || !window->widget || !text || maxCount <= 0) return 0;
  std::wstring title = window->widget->windowTitle().toStdWString();
  // maxCount includes the terminator: "Hello" with 4 copies "Hel" and returns 3.
  int n = std::min<int>(int(title.size()), maxCount - 1);
  std::wmemcpy(text, title.data(), size_t(n));
  text[n] = L'\0';
  return n;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
  qm_win32_ensure_application();
  QScreen* primary = QGuiApplication::primaryScreen();
  qreal ratio = primary ? primary->devicePixelRatio() : 1.0;
  QScreen* screen = QGuiApplication::screenAt(QPoint(toDip(point.x, ratio), toDip(point.y, ratio)));
  if (!screen && flags != MONITOR_DEFAULTTONULL) screen = primary;
  // The handle is the QScreen pointer itself, which is valid only while that screen exists;
  // GetDpiForMonitor checks it against the current list.
  return reinterpret_cast<HMONITOR>(screen);
}

HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags) {
  if (isLive(window) && window->widget && window->widget->screen())
    return reinterpret_cast<HMONITOR>(window->widget->screen());
  return flags == MONITOR_DEFAULTTONULL ? nullptr : reinterpret_cast<HMONITOR>(QGuiApplication::primaryScreen());
}

HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE, UINT* dpiX, UINT* dpiY) {
  QScreen* screen = reinterpret_cast<QScreen*>(monitor);
  // The pointer is compared, not dereferenced, so a handle to a removed screen fails here. With a
  // DPI override any handle passes, since dpiOfScreen then returns before touching the screen.
  if (!screen || !QGuiApplication::screens().contains(screen)) {
    if (!state().dpiOverride) return E_FAIL;
  }
  UINT dpi = dpiOfScreen(screen);
  if (dpiX) *dpiX = dpi;
  if (dpiY) *dpiY = dpi;
  return S_OK;
}

LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data,
                            LPDWORD size) {
  // The one value the host reads; here it is the desktop's light or dark setting.
  if (key != HKEY_CURRENT_USER || !subKey || !value ||
      std::wstring(subKey) != L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize" ||
      std::wstring(value) != L"AppsUseLightTheme")
    return ERROR_FILE_NOT_FOUND;
  if (!(flags & RRF_RT_REG_DWORD)) return ERROR_INVALID_PARAMETER;
  int light = state().lightThemeOverride;
  if (light == -1) return ERROR_FILE_NOT_FOUND;
  // With no override, a window background of lightness 128 or more counts as light.
  if (light == -2) {
    qm_win32_ensure_application();
    light = QGuiApplication::palette().color(QPalette::Window).lightness() >= 128 ? 1 : 0;
  }
  if (type) *type = REG_DWORD;
  // With null data the call only reports type and size. A buffer below four bytes gets the needed
  // size and ERROR_MORE_DATA.
  if (data) {
    if (!size || *size < sizeof(DWORD)) {
      if (size) *size = sizeof(DWORD);
      return ERROR_MORE_DATA;
    }
    DWORD v = DWORD(light);
    std::memcpy(data, &v, sizeof v);
  }
  if (size) *size = sizeof(DWORD);
  return ERROR_SUCCESS;
}

// The value is only recorded for reading back; the widget's look does not change. Any attribute
// number is accepted, but the value must be four bytes long.
HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  if (!isLive(window) || !value || size != sizeof(DWORD)) return E_FAIL;
  DWORD v;
  std::memcpy(&v, value, sizeof v);
  window->dwm[attribute] = v;
  return S_OK;
}

BOOL WINAPI AttachConsole(DWORD processId) {
  // The parent's console is the terminal the process inherited.
  if (processId != ATTACH_PARENT_PROCESS) return FALSE;
  return (isatty(STDOUT_FILENO) || isatty(STDERR_FILENO)) ? TRUE : FALSE;
}

BOOL WINAPI AllocConsole() { return FALSE; }  // no way to open a new terminal from here

BOOL WINAPI IsDebuggerPresent() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return FALSE;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // Linux reports the tracing process's id on this line, with 0 for none; 10 is the length of
    // the label.
    if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toInt() != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

// Rebuilds the line on each call unless overridden, so a pointer from an earlier call must not be
// kept. The quoting is written for CommandLineToArgvW to undo.
LPWSTR WINAPI GetCommandLineW() {
  auto& s = state();
  if (!s.commandLineOverridden) {
    std::wstring line;
    for (size_t i = 0; i < s.args.size(); ++i) {
      std::wstring arg = QString::fromLocal8Bit(s.args[i].c_str()).toStdWString();
      if (i) line += L' ';
      // An empty argument needs quotes too, or it would vanish between the blanks.
      bool quote = arg.empty() || arg.find_first_of(L" \t\"") != std::wstring::npos;
      if (!quote) {
        line += arg;
        continue;
      }
      line += L'"';
      size_t slashes = 0;
      for (wchar_t c : arg) {
        if (c == L'\\') {
          ++slashes;
          continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: one backslash and
        // a quote become three backslashes and a quote. Elsewhere they are copied as they are.
        if (c == L'"') line.append(slashes * 2 + 1, L'\\');
        else line.append(slashes, L'\\');
        slashes = 0;
        line += c;
      }
      // Trailing backslashes are doubled so that the last one does not escape the closing quote.
      line.append(slashes * 2, L'\\');
      line += L'"';
    }
    s.commandLine = line;
  }
  return s.commandLine.data();
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* count) {
  if (!count) return nullptr;
  std::vector<std::wstring> out;
  std::wstring line = wide(commandLine);
  size_t i = 0;
  // The program name: up to the closing quote, or to the first blank.
  std::wstring program;
  if (i < line.size() && line[i] == L'"') {
    ++i;
    while (i < line.size() && line[i] != L'"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') program += line[i++];
  }
  // Added even when empty, so a null or empty command line still yields one entry.
  out.push_back(program);
  while (true) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size()) {
      wchar_t c = line[i];
      if (c == L'\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == L'\\') ++n, ++i;
        if (i < line.size() && line[i] == L'"') {
          // Pairs before a quote shrink to half. An odd one makes the quote literal: three
          // backslashes and a quote give one backslash and a quote. With an even number the quote
          // is left for the next round, which toggles quoting.
          arg.append(n / 2, L'\\');
          if (n % 2) {
            arg += L'"';
            ++i;
          }
        } else {
          arg.append(n, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        // Inside quotes, a doubled quote stands for one literal quote and quoting goes on, so
        // "a""b" gives a"b.
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == L' ' || c == L'\t')) break;
      arg += c;
      ++i;
    }
    out.push_back(arg);
  }
  // One block: the pointer table followed by the texts, freed with LocalFree.
  size_t bytes = sizeof(LPWSTR) * (out.size() + 1);
  for (auto& a : out) bytes += (a.size() + 1) * sizeof(wchar_t);
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (!block) return nullptr;
  auto** table = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<wchar_t*>(block + sizeof(LPWSTR) * (out.size() + 1));
  for (size_t k = 0; k < out.size(); ++k) {
    table[k] = text;
    std::wmemcpy(text, out[k].c_str(), out[k].size() + 1);
    text += out[k].size() + 1;
  }
  // The closing null is not included in the count.
  table[out.size()] = nullptr;
  *count = int(out.size());
  return table;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideCount, LPSTR out, int outSize,
                               LPCSTR, LPBOOL usedDefault) {
  if (codePage != CP_UTF8 || !wideText || wideCount == 0 || outSize < 0) return 0;
  // A negative count takes in the terminator, so the returned length then includes the null byte
  // as well.
  size_t n = wideCount < 0 ? std::wcslen(wideText) + 1 : size_t(wideCount);
  std::string result;
  bool strict = flags & WC_ERR_INVALID_CHARS;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = uint32_t(wideText[i]);
    if (sizeof(wchar_t) == 2) c &= 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && uint32_t(wideText[i + 1]) >= 0xDC00 &&
        uint32_t(wideText[i + 1]) <= 0xDFFF) {
      // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // increment skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(wideText[i + 1]) - 0xDC00);
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      // A lone surrogate or an out-of-range value fails the whole call in strict mode; otherwise
      // it becomes U+FFFD.
      if (strict) return 0;
      c = 0xFFFD;
    }
    if (c < 0x80) {
      result += char(c);
    } else if (c < 0x800) {
      result += char(0xC0 | (c >> 6));
      result += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three-byte example: U+20AC becomes E2 82 AC.
      result += char(0xE0 | (c >> 12));
      result += char(0x80 | ((c >> 6) & 0x3F));
      result += char(0x80 | (c & 0x3F));
    } else {
      result += char(0xF0 | (c >> 18));
      result += char(0x80 | ((c >> 12) & 0x3F));
      result += char(0x80 | ((c >> 6) & 0x3F));
      result += char(0x80 | (c & 0x3F));
    }
  }
  if (usedDefault) *usedDefault = FALSE;
  // A zero size asks for the needed length. A buffer that is too small returns 0 with nothing
  // written.
  if (outSize == 0) return int(result.size());
  if (!out || size_t(outSize) < result.size()) return 0;
  std::memcpy(out, result.data(), result.size());
  return int(result.size());
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  return static_cast<HMODULE>(dlopen(name, RTLD_NOW | RTLD_LOCAL));
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(module, name));
}

BOOL WINAPI FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? TRUE : FALSE; }

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return S_OK; }
void WINAPI CoUninitialize() {}

HRSRC WINAPI FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) return nullptr;
  // The type comes first in the key, which doubles as the path under ":/host/" and as the cache
  // key.
  std::wstring key = resourceName(type) + L"/" + resourceName(name);
  auto& resources = state().resources;
  auto it = resources.find(key);
  if (it != resources.end()) return it->second.get();
  QFile file(QStringLiteral(":/host/") + QString::fromStdWString(key));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  auto resource = std::make_unique<HRSRC__>();
  resource->data = file.readAll();
  HRSRC raw = resource.get();
  resources[key] = std::move(resource);
  return raw;
}

// The loaded handle is the resource record itself, so LockResource can cast it back; it must be
// given a handle from here or null.
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID WINAPI LockResource(HGLOBAL data) {
  return data ? static_cast<HRSRC>(data)->data.data() : nullptr;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) { return resource ? DWORD(resource->data.size()) : 0; }

int freopen_s(FILE** stream, const char* path, const char* mode, FILE* old) {
  const char* target = (path && std::strcmp(path, "CONOUT$") == 0) ? "/dev/tty" : path;
  FILE* f = std::freopen(target, mode, old);
  if (stream) *stream = f;
  // Reports a non-zero code on failure even if errno was left at 0.
  return f ? 0 : (errno ? errno : 1);
}

int _fileno(FILE* stream) { return fileno(stream); }
int _dup2(int from, int to) { return dup2(from, to); }

}  // extern "C"
