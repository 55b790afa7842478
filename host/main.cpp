#ifdef _WIN32
#include <windows.h>
#else
#include "win32/windows.h"
#endif

#include <cstdlib>

#include "engine_window.h"
#include "utils.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE prev, wchar_t* commandLine, int showCommand) {
  // A console when started from one, or when a debugger watches a desktop start.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    AttachOrCreateConsole();
  }
  // For plugins that use COM; the result does not matter.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project(L"data");
  project.set_dart_entrypoint_arguments(CommandLineArgumentsUtf8());

  EngineWindow window(project);
  Win32Window::Point origin(10, 10);
  Win32Window::Size size(1280, 720);
  if (!window.CreateHostWindow(L"quillmart", origin, size)) {
    return EXIT_FAILURE;
  }
  window.SetQuitOnClose(true);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  CoUninitialize();
  return EXIT_SUCCESS;
}

#ifndef _WIN32
int main(int argc, char** argv) {
  qm_win32_set_main_args(argc, argv);
  return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
}
#endif
