/*
 * Drives the host windows through Win32 calls and checks the Qt widgets behind them: placement,
 * resizing, theme, focus, closing and start-up of the engine view. A test creates a window object,
 * sends messages to its handle or closes its widget, and then looks at what reached the object,
 * the default procedure or the message queue. DPI, theme and queued messages belong to the whole
 * process, so the fixture sets them before each test and resets them after. Engine tests reach the
 * view as the parent of the label named test_module_label, and several wait until the window is
 * visible, which takes a first frame.
 */
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine_window.h"
#include "test_module_access.h"
#include "win32_window.h"

namespace {

// Opens the protected parts of the windows to the tests.
class TestEngineWindow : public EngineWindow {
 public:
  using EngineWindow::EngineWindow;
  using EngineWindow::HandleMessage;
};

// Keeps the messages that reach the object, in order. Those answered by the default procedure
// without passing through the object leave no entry, which is how the tests tell the two routes
// apart.
class RecordingWindow : public Win32Window {
 public:
  std::vector<UINT> seen;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    // Recorded before the base class runs, so a message sent from inside the handling is listed
    // after the one that caused it.
    seen.push_back(message);
    return Win32Window::HandleMessage(window, message, wparam, lparam);
  }
};

// Sends itself a message while being destroyed, as content torn down with the window may.
class SelfMessagingWindow : public RecordingWindow {
 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    LRESULT result = RecordingWindow::HandleMessage(window, message, wparam, lparam);
    // The base class has already handled WM_DESTROY here and cleared the object's handle, so the
    // message goes to the window parameter; GetHandle() would give null.
    if (message == WM_DESTROY) SendMessageW(window, WM_USER + 1, 0, 0);
    return result;
  }
};

// The defaulted comparison lets whole lists be compared and a single call be searched for.
struct DefaultProcCall {
  HWND window;
  UINT message;
  bool operator==(const DefaultProcCall&) const = default;
};

// The observer is a plain function that cannot capture, so the list arrives as an untyped pointer.
// It must point to a vector of DefaultProcCall that lives until the observer is removed.
void recordDefaultProc(HWND window, UINT message, void* calls) {
  static_cast<std::vector<DefaultProcCall>*>(calls)->push_back({window, message});
}

EngineProject testProject() { return EngineProject(test_module::wideFolder()); }

RECT windowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

QWidget* widgetOf(HWND window) { return static_cast<QWidget*>(qm_win32_widget(window)); }

// Qt's event loop runs during the wait, so the frame that shows the window can be drawn. A plain
// sleep would block it.
bool waitVisible(HWND window) { return QTest::qWaitFor([&] { return IsWindowVisible(window) == TRUE; }); }

class CountEvents : public QObject {
 public:
  explicit CountEvents(QEvent::Type type) : type_(type) {}
  int count = 0;

 protected:
  // Returning false lets the event go on to the watched object, so counting does not change what
  // the widget does.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type_) ++count;
    return false;
  }

 private:
  QEvent::Type type_;
};

class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 96 DPI is a scale of 1, so a test that sets no other DPI gets windows of exactly the size it
    // asks for.
    qm_win32_test_set_dpi(96);
    qm_win32_test_set_light_theme(1);
    qm_win32_test_clear_messages();
  }
  void TearDown() override {
    qm_win32_test_set_dpi(0);
    qm_win32_test_set_light_theme(-2);
    qm_win32_test_clear_messages();
  }
};

struct DpiCase {
  UINT dpi;
  RECT expected;
};

TEST_F(HostWindowTest, PlacesTheWindowScaledToTheMonitorDpiAndShowsItWithTheFirstFrame) {
  // Position and size are both multiplied by dpi / 96 and cut to whole pixels. At 120 DPI the
  // factor is 1.25: 10 becomes 12.5 and then 12, and 1280 becomes 1600. At 144 DPI it is 1.5,
  // giving 15 and 1920.
  const std::vector<DpiCase> cases = {
      {96, {10, 10, 10 + 1280, 10 + 720}},
      {120, {12, 12, 12 + 1600, 12 + 900}},
      {144, {15, 15, 15 + 1920, 15 + 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Set before the window is created, because CreateHostWindow does the scaling.
    qm_win32_test_set_dpi(c.dpi);
    TestEngineWindow window(testProject());
    ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
    HWND handle = window.GetHandle();
    RECT r = windowRect(handle);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    wchar_t title[32];
    GetWindowTextW(handle, title, 32);
    EXPECT_EQ(std::wstring(title), L"quillmart");
    // Hidden until the engine has drawn a frame.
    EXPECT_FALSE(IsWindowVisible(handle));
    ASSERT_TRUE(waitVisible(handle));
    // The view fills the client area.
    QWidget* top = widgetOf(handle);
    auto* label = top->findChild<QLabel*>(QStringLiteral("test_module_label"));
    ASSERT_NE(label, nullptr);
    // The view must be embedded in the host's own top-level widget. A view left as a separate
    // window could have the right size and still fail here.
    EXPECT_EQ(label->window(), top);
    EXPECT_EQ(label->parentWidget()->geometry(), top->rect());
  }
}

TEST_F(HostWindowTest, DpiChangeAppliesTheSuggestedRectangleExactly) {
  TestEngineWindow window(testProject());
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
  // The size is deliberately not what scaling would give: 1280 x 720 at 144 DPI is 1920 x 1080,
  // not 1921 x 1077. A handler that worked out its own size from the DPI would fail.
  RECT suggested{103, 57, 103 + 1921, 57 + 1077};
  SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT r = windowRect(window.GetHandle());
  EXPECT_EQ(r.left, suggested.left);
  EXPECT_EQ(r.top, suggested.top);
  EXPECT_EQ(r.right, suggested.right);
  EXPECT_EQ(r.bottom, suggested.bottom);
}

TEST_F(HostWindowTest, ResizingKeepsTheViewFillingTheClientArea) {
  TestEngineWindow window(testProject());
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
  HWND handle = window.GetHandle();
  ASSERT_TRUE(waitVisible(handle));
  QWidget* view = widgetOf(handle)->findChild<QLabel*>(QStringLiteral("test_module_label"))->parentWidget();
  for (QSize size : {QSize(800, 600), QSize(1500, 1000), QSize(321, 123)}) {
    SCOPED_TRACE(size.width());
    // The flags make the call ignore the zero position and the null window to insert after, so
    // only the size changes.
    SetWindowPos(handle, nullptr, 0, 0, size.width(), size.height(), SWP_NOMOVE | SWP_NOZORDER);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), size));
  }
  // A WM_SIZE sent by hand does the same.
  widgetOf(handle)->setGeometry(QRect(20, 20, 640, 480));
  // MAKELPARAM puts the width, 640, in the low word and the height, 480, in the high word.
  // SendMessageW returns after the message is handled, so the geometry can be checked without
  // running the event loop.
  SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
  EXPECT_EQ(view->geometry(), QRect(0, 0, 640, 480));
}

TEST_F(HostWindowTest, MessagesBeforeNcCreateGoToTheDefaultProcedure) {
  RecordingWindow window;
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {300, 200}));
  // WM_GETMINMAXINFO and WM_NCCREATE came before the object was bound; WM_CREATE after.
  EXPECT_EQ(std::count(window.seen.begin(), window.seen.end(), UINT(WM_GETMINMAXINFO)), 0);
  EXPECT_EQ(std::count(window.seen.begin(), window.seen.end(), UINT(WM_NCCREATE)), 0);
  EXPECT_EQ(std::count(window.seen.begin(), window.seen.end(), UINT(WM_CREATE)), 1);

  // A window with nothing bound: the default procedure answers.
  QWidget unbound;
  HWND raw = qm_win32_window_from_widget(&unbound);
  // Starts zeroed, so a track size above 0 afterwards shows that the default procedure filled it
  // in.
  MINMAXINFO info{};
  window.seen.clear();
  EXPECT_EQ(Win32Window::StaticWindowProc(raw, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_GT(info.ptMaxTrackSize.x, 0);
  // The other window object is alive all this time; its empty list shows that a message for an
  // unbound window does not stray to it.
  EXPECT_TRUE(window.seen.empty());
}

TEST_F(HostWindowTest, MessagesAfterDestroyReachTheDefaultProcedureWithTheirWindow) {
  std::vector<DefaultProcCall> calls;
  {
    SelfMessagingWindow window;
    ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {300, 200}));
    // Kept in a variable because GetHandle() gives null after the destruction, while the recorded
    // calls still have to be compared with the old handle.
    HWND handle = window.GetHandle();
    window.seen.clear();
    qm_win32_test_observe_default_proc(recordDefaultProc, &calls);
    DestroyWindow(handle);
    // Removed before the checks, so whatever the object's destructor does at the end of the block
    // is not added to the list.
    qm_win32_test_observe_default_proc(nullptr, nullptr);
    EXPECT_EQ(window.GetHandle(), nullptr);
    // Both went through the object after WM_DESTROY had cleared its handle.
    EXPECT_EQ(window.seen, (std::vector<UINT>{WM_DESTROY, WM_USER + 1, WM_NCDESTROY}));
    // WM_DESTROY is missing here although the object saw it: the object answers that one itself.
    // The other two are passed on, and with the real handle instead of the cleared one.
    EXPECT_EQ(calls, (std::vector<DefaultProcCall>{{handle, WM_USER + 1}, {handle, WM_NCDESTROY}}));
  }
  {
    // The user closes the engine window: WM_CLOSE's default processing destroys it.
    TestEngineWindow window(testProject());
    ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
    HWND handle = window.GetHandle();
    ASSERT_TRUE(waitVisible(handle));
    calls.clear();
    qm_win32_test_observe_default_proc(recordDefaultProc, &calls);
    widgetOf(handle)->close();
    qm_win32_test_observe_default_proc(nullptr, nullptr);
    EXPECT_FALSE(IsWindow(handle));
    // Closing a live engine window may bring further messages to the default procedure, so this
    // looks for the one that matters and then checks that no call came without a window.
    EXPECT_NE(std::find(calls.begin(), calls.end(), DefaultProcCall{handle, WM_NCDESTROY}), calls.end());
    for (const DefaultProcCall& call : calls) {
      SCOPED_TRACE(call.message);
      EXPECT_NE(call.window, nullptr);
    }
  }
}

TEST_F(HostWindowTest, ShowNormalTellsWhetherTheWindowNowShows) {
  RecordingWindow window;
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {300, 200}));
  HWND handle = window.GetHandle();
  ASSERT_FALSE(IsWindowVisible(handle));
  // Hidden before, so ShowWindow itself answers FALSE here.
  EXPECT_TRUE(window.ShowNormal());
  EXPECT_TRUE(IsWindowVisible(handle));
  // The window is already visible, so nothing changes, yet the answer is still true: it reports
  // the resulting state, not a change.
  EXPECT_TRUE(window.ShowNormal());
  window.DestroyHostWindow();
  EXPECT_FALSE(window.ShowNormal());
}

TEST_F(HostWindowTest, FontChangeReloadsFontsOnlyWhileAViewControllerExists) {
  TestEngineWindow idle(testProject());
  EXPECT_EQ(idle.ViewController(), nullptr);
  // No window was created, so there is no handle to send to and the handler is called directly. It
  // has to cope with a missing view controller and must not create one.
  EXPECT_EQ(idle.HandleMessage(nullptr, WM_FONTCHANGE, 0, 0), 0);
  EXPECT_EQ(idle.ViewController(), nullptr);

  TestEngineWindow window(testProject());
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
  QWidget* view = widgetOf(window.GetHandle())->findChild<QLabel*>(QStringLiteral("test_module_label"))->parentWidget();
  CountEvents reloads(QEvent::ApplicationFontChange);
  view->installEventFilter(&reloads);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 0);
  // A reload reaches the view as an ApplicationFontChange event, and one WM_FONTCHANGE must cause
  // exactly one.
  EXPECT_EQ(reloads.count, 1);
  view->removeEventFilter(&reloads);

  window.DestroyHostWindow();
  EXPECT_EQ(window.ViewController(), nullptr);
  EXPECT_EQ(window.HandleMessage(nullptr, WM_FONTCHANGE, 0, 0), 0);
}

TEST_F(HostWindowTest, SystemThemeSetsTheDarkAttributeFromTheLightThemeValue) {
  struct ThemeCase {
    int light;  // -1: the value is missing
    bool attributeSet;
    DWORD dark;
  };
  // The setting says "light" and the attribute says "dark", so the values are opposite: 0 gives 1
  // and 1 gives 0. With the value missing, the attribute is not set at all.
  for (const ThemeCase& c : {ThemeCase{0, true, 1}, ThemeCase{1, true, 0}, ThemeCase{-1, false, 0}}) {
    SCOPED_TRACE(c.light);
    qm_win32_test_set_light_theme(c.light);
    RecordingWindow window;
    ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {300, 200}));
    // Neither 0 nor 1, so a value that was never written cannot pass for a correct one.
    DWORD value = 99;
    EXPECT_EQ(qm_win32_test_dwm_attribute(window.GetHandle(), DWMWA_USE_IMMERSIVE_DARK_MODE, &value) == TRUE,
              c.attributeSet);
    if (c.attributeSet) {
      EXPECT_EQ(value, c.dark);
    }
  }
}

TEST_F(HostWindowTest, ThemeChangeWhileRunningIsApplied) {
  // Starting in light mode means that the dark attribute found at the end can come only from the
  // message, not from the window's creation.
  qm_win32_test_set_light_theme(1);
  RecordingWindow window;
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {300, 200}));
  qm_win32_test_set_light_theme(0);
  SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  DWORD value = 0;
  ASSERT_TRUE(qm_win32_test_dwm_attribute(window.GetHandle(), DWMWA_USE_IMMERSIVE_DARK_MODE, &value));
  EXPECT_EQ(value, 1u);
}

TEST_F(HostWindowTest, ClosingDestroysTheViewPostsQuitAndTheLastObjectUnregistersTheClass) {
  {
    TestEngineWindow window(testProject());
    ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
    window.SetQuitOnClose(true);
    HWND handle = window.GetHandle();
    ASSERT_TRUE(waitVisible(handle));
    // A QPointer turns null when its widget is deleted, so the later check proves that the view is
    // gone and not merely hidden.
    QPointer<QWidget> view = widgetOf(handle)->findChild<QLabel*>(QStringLiteral("test_module_label"))->parentWidget();
    // The user closes the window: Qt's close becomes WM_CLOSE, whose default processing destroys it.
    widgetOf(handle)->close();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(window.ViewController(), nullptr);
    EXPECT_TRUE(view.isNull());
    MSG msg{};
    // GetMessageW returns FALSE for WM_QUIT, and wParam then carries the exit code, here 0.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
    // The count is of C++ objects, not of open windows. The window is destroyed but its object
    // lives to the end of the block, so the class must stay registered until then.
    EXPECT_EQ(Win32Window::LiveWindowCount(), 1);
    EXPECT_TRUE(Win32Window::WindowClassRegistered());
  }
  EXPECT_EQ(Win32Window::LiveWindowCount(), 0);
  EXPECT_FALSE(Win32Window::WindowClassRegistered());
}

TEST_F(HostWindowTest, WithoutQuitOnCloseDestroyingPostsNothing) {
  RecordingWindow window;
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {300, 200}));
  DestroyWindow(window.GetHandle());
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_EQ(qm_win32_test_pending_messages(), 0);
}

TEST_F(HostWindowTest, ActivationGivesTheViewTheFocus) {
  TestEngineWindow window(testProject());
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
  HWND handle = window.GetHandle();
  ASSERT_TRUE(waitVisible(handle));
  QWidget* view = widgetOf(handle)->findChild<QLabel*>(QStringLiteral("test_module_label"))->parentWidget();
  // Takes the focus away first; otherwise the view might have it already and the test would prove
  // nothing. Declared after the window, it is destroyed before its parent widget.
  QWidget other(widgetOf(handle));
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  other.setFocus();
  SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), qm_win32_window_from_widget(view));
}

TEST_F(HostWindowTest, AModuleThatCannotBeLoadedFailsWindowCreation) {
  TestEngineWindow window(EngineProject(L"/nonexistent/qm-folder"));
  // CreateHostWindow tells only that it failed, so the reason is read from the error output.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed to create view controller."), std::string::npos) << err;
  EXPECT_EQ(window.ViewController(), nullptr);
}

TEST_F(HostWindowTest, TheModuleReceivesTheEntryPointArguments) {
  EngineProject project = testProject();
  // Set before the window is made from the project, since the module gets its arguments during
  // creation. The non-ASCII one must arrive with the same UTF-8 bytes.
  project.set_dart_entrypoint_arguments({"--one", "Zoë"});
  TestEngineWindow window(project);
  ASSERT_TRUE(window.CreateHostWindow(L"quillmart", {10, 10}, {1280, 720}));
  EXPECT_EQ(test_module::args(), (std::vector<std::string>{"--one", "Zoë"}));
}

}  // namespace
