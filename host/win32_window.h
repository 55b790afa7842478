#pragma once
#ifdef _WIN32
#include <windows.h>
#else
#include "win32/windows.h"
#endif

#include <string>

// A top-level window scaled to its monitor's DPI that follows the system's light or dark setting.
// Subclasses put content in it through OnCreated and AttachContent.
class Win32Window {
 public:
  struct Point {
    unsigned int x;
    unsigned int y;
    Point(unsigned int x, unsigned int y) : x(x), y(y) {}
  };
  struct Size {
    unsigned int width;
    unsigned int height;
    Size(unsigned int width, unsigned int height) : width(width), height(height) {}
  };

  Win32Window();
  virtual ~Win32Window();

  // Creates the native window, hidden; true when it exists and OnCreated succeeded.
  bool CreateHostWindow(const std::wstring& title, const Point& origin, const Size& size);
  bool ShowNormal();
  // Releases the native window (also on WM_DESTROY and in the destructor).
  void DestroyHostWindow();
  void AttachContent(HWND content);
  HWND GetHandle() const { return windowHandle; }
  // When set, destroying the window posts WM_QUIT.
  void SetQuitOnClose(bool quitOnClose) { QuitOnClose = quitOnClose; }
  RECT ClientArea();

  static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static int LiveWindowCount();
  static bool WindowClassRegistered();

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool OnCreated();
  virtual void OnDestroyed();

 private:
  friend class WindowClassRegistrar;
  static Win32Window* GetThisFromHandle(HWND window);
  static void ApplySystemTheme(HWND window);

  HWND windowHandle = nullptr;
  HWND childContent = nullptr;
  bool QuitOnClose = false;
};
