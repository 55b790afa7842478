#pragma once
// The Win32 calls the host uses, for systems without <windows.h>. Windows are Qt widgets;
// Qt events arrive at the window procedure as WM_* messages, and GetMessageW pumps Qt.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#if defined(QM_WIN32_BUILD)
#define QM_WIN32_API __attribute__((visibility("default")))
#else
#define QM_WIN32_API
#endif

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;  // 4 bytes and signed, as on Windows: failures are negative
typedef LONG LSTATUS;
typedef wchar_t WCHAR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;
typedef wchar_t* PWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef unsigned short ATOM;

struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HMENU__;
typedef HMENU__* HMENU;
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HKEY__;
typedef HKEY__* HKEY;
struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef void* HGLOBAL;
typedef void* HLOCAL;
typedef void* HANDLE;
typedef INT_PTR(WINAPI* FARPROC)();  // cast to the real signature before calling

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct POINT {
  LONG x;
  LONG y;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

#define LOWORD(l) ((WORD)(((ULONG_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((ULONG_PTR)(l)) >> 16) & 0xffff))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_FONTCHANGE 0x001D
#define WM_GETMINMAXINFO 0x0024
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DPICHANGED 0x02E0
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#define WM_USER 0x0400

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define SIZE_RESTORED 0

// Window and class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define CW_USEDEFAULT ((int)0x80000000)

#define GWLP_USERDATA (-21)
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define ATTACH_PARENT_PROCESS ((DWORD)-1)
#define COINIT_APARTMENTTHREADED 0x2
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_FAIL ((HRESULT)0x80004005L)
#define CP_UTF8 65001
#define WC_ERR_INVALID_CHARS 0x00000080

// Registry
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define RRF_RT_REG_DWORD 0x00000010
#define REG_DWORD 4
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

// DWM
enum DWMWINDOWATTRIBUTE { DWMWA_USE_IMMERSIVE_DARK_MODE = 20 };

// Per-monitor DPI (shcore)
enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2, MDT_DEFAULT = 0 };

extern "C" {
QM_WIN32_API HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
QM_WIN32_API HCURSOR WINAPI LoadCursor(HINSTANCE instance, LPCWSTR name);
QM_WIN32_API HICON WINAPI LoadIcon(HINSTANCE instance, LPCWSTR name);
QM_WIN32_API ATOM WINAPI RegisterClassW(const WNDCLASSW* cls);
QM_WIN32_API BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE instance);
QM_WIN32_API HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x,
                                         int y, int width, int height, HWND parent, HMENU menu,
                                         HINSTANCE instance, LPVOID param);
QM_WIN32_API BOOL WINAPI DestroyWindow(HWND window);
QM_WIN32_API BOOL WINAPI IsWindow(HWND window);
QM_WIN32_API BOOL WINAPI IsWindowVisible(HWND window);
QM_WIN32_API LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
QM_WIN32_API LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
QM_WIN32_API BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
QM_WIN32_API BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
QM_WIN32_API BOOL WINAPI TranslateMessage(const MSG* msg);
QM_WIN32_API LRESULT WINAPI DispatchMessageW(const MSG* msg);
QM_WIN32_API void WINAPI PostQuitMessage(int exitCode);
QM_WIN32_API LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
QM_WIN32_API LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
QM_WIN32_API HWND WINAPI SetParent(HWND child, HWND parent);
QM_WIN32_API HWND WINAPI GetParent(HWND window);
QM_WIN32_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
QM_WIN32_API BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                                      UINT flags);
QM_WIN32_API BOOL WINAPI ShowWindow(HWND window, int command);
QM_WIN32_API HWND WINAPI SetFocus(HWND window);
QM_WIN32_API HWND WINAPI GetFocus();
QM_WIN32_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
QM_WIN32_API BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
QM_WIN32_API int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount);
QM_WIN32_API HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags);
QM_WIN32_API HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags);
QM_WIN32_API HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);
QM_WIN32_API LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type,
                                         PVOID data, LPDWORD size);
QM_WIN32_API HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size);
QM_WIN32_API BOOL WINAPI AttachConsole(DWORD processId);
QM_WIN32_API BOOL WINAPI AllocConsole();
QM_WIN32_API BOOL WINAPI IsDebuggerPresent();
QM_WIN32_API LPWSTR WINAPI GetCommandLineW();
QM_WIN32_API LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* count);
QM_WIN32_API HLOCAL WINAPI LocalFree(HLOCAL memory);
QM_WIN32_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR out,
                                            int outSize, LPCSTR defaultChar, LPBOOL usedDefault);
QM_WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR name);
QM_WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
QM_WIN32_API BOOL WINAPI FreeLibrary(HMODULE module);
QM_WIN32_API HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
QM_WIN32_API void WINAPI CoUninitialize();
// Resources: the host's custom resources (icon, update key) are compiled in as Qt resources
// under ":/host/<type>/<name>"; these find them by type and name as on Windows.
QM_WIN32_API HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
QM_WIN32_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
QM_WIN32_API LPVOID WINAPI LockResource(HGLOBAL data);
QM_WIN32_API DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

// C runtime pieces the console code uses. "CONOUT$" is the controlling terminal here.
QM_WIN32_API int freopen_s(FILE** stream, const char* path, const char* mode, FILE* old);
QM_WIN32_API int _fileno(FILE* stream);
QM_WIN32_API int _dup2(int from, int to);

// ---- Beyond Win32: what the engine and the tests need of the layer ----
// Keeps the process arguments; GetCommandLineW is built from them (main() calls this first).
QM_WIN32_API void qm_win32_set_main_args(int argc, char** argv);
// Makes the QApplication when none exists yet.
QM_WIN32_API void qm_win32_ensure_application();
// A window handle for an existing QWidget (the engine's view); the layer does not own the widget.
QM_WIN32_API HWND qm_win32_window_from_widget(void* widget);
// The QWidget behind a window handle, or null.
QM_WIN32_API void* qm_win32_widget(HWND window);

// Test hooks.
// Every monitor reports this DPI; 0 goes back to the screen's own value.
QM_WIN32_API void qm_win32_test_set_dpi(UINT dpi);
// The "AppsUseLightTheme" value: 0 or 1, or -1 for a missing value; -2 goes back to the desktop's setting.
QM_WIN32_API void qm_win32_test_set_light_theme(int value);
// Reads back a DWM attribute set on the window; FALSE when it was never set.
QM_WIN32_API BOOL qm_win32_test_dwm_attribute(HWND window, DWORD attribute, DWORD* value);
// Replaces the process's command line; null goes back to the one built from the arguments.
QM_WIN32_API void qm_win32_test_set_command_line(LPCWSTR commandLine);
// Called with the window and message of every DefWindowProcW call; null stops it.
typedef void (*QmDefaultProcObserver)(HWND window, UINT message, void* context);
QM_WIN32_API void qm_win32_test_observe_default_proc(QmDefaultProcObserver observer, void* context);
// Number of posted messages waiting, and dropping them all.
QM_WIN32_API int qm_win32_test_pending_messages();
QM_WIN32_API void qm_win32_test_clear_messages();
}
