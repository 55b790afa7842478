/*
 * Wraps one native top-level window in a C++ object. CreateHostWindow registers the shared window
 * class on first use and passes the object's own pointer to CreateWindowExW; StaticWindowProc
 * stores that pointer with the handle during WM_NCCREATE and from then on routes messages to the
 * virtual HandleMessage. Teardown can start from the object or from the system closing the window,
 * and both ways go through DestroyHostWindow. A count of live objects, shared by them, decides
 * when the window class is unregistered.
 */
#include "win32_window.h"

#ifdef _WIN32
#include <dwmapi.h>
#endif

#include "quillmart_engine.h"
#include "resource.h"

namespace {

constexpr const wchar_t kWindowClassName[] = L"HOST_RUNNER_WIN32_WINDOW";
constexpr const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Counts Win32Window objects, not native windows: an object whose window has already closed still
// keeps the class registered.
int liveWindowCount = 0;

using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);

// The dark title bar is attribute 20; older headers (MinGW-w64's among them) do not name it yet.
template <typename Attribute>
constexpr DWORD ImmersiveDarkModeAttribute() {
  // The test must sit in a template: only for a dependent type does a missing enumerator make it
  // false instead of stopping the build.
  if constexpr (requires { Attribute::DWMWA_USE_IMMERSIVE_DARK_MODE; }) {
    return Attribute::DWMWA_USE_IMMERSIVE_DARK_MODE;
  } else {
    return 20;
  }
}
constexpr DWORD kImmersiveDarkMode = ImmersiveDarkModeAttribute<DWMWINDOWATTRIBUTE>();

// Older systems lack non-client DPI scaling; the window then works without it.
void EnableFullDpiSupportIfAvailable(HWND window) {
  // Looked up at run time, because a direct import would keep the program from starting on systems
  // without this function.
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (!user32) return;
  // FARPROC's signature is a placeholder; void (*)() tells the compiler the cast is meant.
  auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable) enable(window);
  FreeLibrary(user32);
}

}  // namespace

// Registers the window class once and unregisters it when the last window goes.
class WindowClassRegistrar {
 public:
  static WindowClassRegistrar& Instance() {
    static WindowClassRegistrar instance;
    return instance;
  }
  const wchar_t* GetWindowClass() {
    if (!windowClassRegistered) {
      WNDCLASSW windowClass{};
      windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
      windowClass.lpszClassName = kWindowClassName;
      windowClass.style = CS_HREDRAW | CS_VREDRAW;
      windowClass.cbClsExtra = 0;
      windowClass.cbWndExtra = 0;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.hIcon = LoadIcon(windowClass.hInstance, MAKEINTRESOURCE(IDI_APP_ICON));
      windowClass.hbrBackground = nullptr;
      windowClass.lpszMenuName = nullptr;
      windowClass.lpfnWndProc = Win32Window::StaticWindowProc;
      RegisterClassW(&windowClass);
      windowClassRegistered = true;
    }
    return kWindowClassName;
  }
  void UnregisterWindowClass() {
    UnregisterClassW(kWindowClassName, nullptr);
    windowClassRegistered = false;
  }
  bool windowClassRegistered = false;
};

Win32Window::Win32Window() { ++liveWindowCount; }

Win32Window::~Win32Window() {
  // The count drops first so that DestroyHostWindow sees zero for the last object and unregisters
  // the class. Virtual calls made from here reach this class's OnDestroyed, not a subclass's.
  --liveWindowCount;
  DestroyHostWindow();
}

int Win32Window::LiveWindowCount() { return liveWindowCount; }
bool Win32Window::WindowClassRegistered() { return WindowClassRegistrar::Instance().windowClassRegistered; }

bool Win32Window::CreateHostWindow(const std::wstring& title, const Point& origin, const Size& size) {
  // Makes a repeated call replace the old window. This object is still counted, so the class is
  // not unregistered here.
  DestroyHostWindow();
  const wchar_t* windowClass = WindowClassRegistrar::Instance().GetWindowClass();

  const POINT targetPoint = {static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
  HMONITOR monitor = MonitorFromPoint(targetPoint, MONITOR_DEFAULTTONEAREST);
  UINT dpi = QmGetDpiForMonitor(monitor);
  // Positions and sizes are given for 96 DPI: on a 144 DPI monitor the scale is 1.5 and a width of
  // 800 becomes 1200. The int casts below cut off fractions.
  double scale = dpi / 96.0;

  HWND window = CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, int(origin.x * scale),
                                int(origin.y * scale), int(size.width * scale), int(size.height * scale), nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;
  ApplySystemTheme(window);
  return OnCreated();
}

// ShowWindow tells whether the window was visible before, not whether it shows now.
bool Win32Window::ShowNormal() {
  ShowWindow(windowHandle, SW_SHOWNORMAL);
  return IsWindowVisible(windowHandle) != FALSE;
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    auto* that = static_cast<Win32Window*>(create->lpCreateParams);
    EnableFullDpiSupportIfAvailable(window);
    // Set here, before CreateWindowExW returns, because messages handled during creation may
    // already use the handle. WM_NCCREATE still goes on to DefWindowProcW, whose result lets the
    // creation continue.
    that->windowHandle = window;
  } else if (Win32Window* that = GetThisFromHandle(window)) {
    return that->HandleMessage(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Cleared first so that DestroyHostWindow does not try to destroy a window that is already
      // going.
      windowHandle = nullptr;
      DestroyHostWindow();
      if (QuitOnClose) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      // The system's suggested rectangle already fits the new DPI, so it is applied without
      // scaling it again.
      auto* suggested = reinterpret_cast<RECT*>(lparam);
      LONG width = suggested->right - suggested->left;
      LONG height = suggested->bottom - suggested->top;
      SetWindowPos(window, nullptr, suggested->left, suggested->top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      RECT rect = ClientArea();
      if (childContent) {
        MoveWindow(childContent, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (childContent) SetFocus(childContent);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;
  }
  // The window it was sent to: from WM_DESTROY on, windowHandle is null but WM_NCDESTROY still comes.
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::DestroyHostWindow() {
  // When the object starts the teardown, DestroyWindow sends WM_DESTROY before it returns and
  // HandleMessage enters this method again. OnDestroyed can therefore run more than once for one
  // window, and overrides must allow for that.
  OnDestroyed();
  if (windowHandle) {
    DestroyWindow(windowHandle);
    windowHandle = nullptr;
  }
  if (liveWindowCount == 0) WindowClassRegistrar::Instance().UnregisterWindowClass();
}

Win32Window* Win32Window::GetThisFromHandle(HWND window) {
  return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Win32Window::AttachContent(HWND content) {
  childContent = content;
  SetParent(content, windowHandle);
  RECT frame = ClientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  SetFocus(childContent);
}

RECT Win32Window::ClientArea() {
  RECT frame{};
  GetClientRect(windowHandle, &frame);
  return frame;
}

bool Win32Window::OnCreated() { return true; }

void Win32Window::OnDestroyed() {}

void Win32Window::ApplySystemTheme(HWND window) {
  DWORD lightMode;
  DWORD lightModeSize = sizeof(lightMode);
  LSTATUS result = RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                                &lightMode, &lightModeSize);
  if (result == ERROR_SUCCESS) {
    // A registry value of 0 means dark. When the value cannot be read, the title bar is left as it
    // was.
    BOOL enableDarkMode = lightMode == 0;
    DwmSetWindowAttribute(window, kImmersiveDarkMode, &enableDarkMode, sizeof(enableDarkMode));
  }
}
