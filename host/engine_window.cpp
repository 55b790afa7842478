/*
 * Hosts the engine's view inside a native window. Creation turns the project's paths and arguments
 * into an engine, wraps it in a view controller, registers the plugins, attaches the view and
 * shows the window once a frame is ready. After that, window messages go to the engine first and
 * to the base window only if unhandled. The controller pointer is the shared state: null means
 * there is no view.
 */
#include "engine_window.h"

#include "generated_plugin_registrant.h"

// Paths are joined as given, so the folder "data" yields data\assets, relative to the working
// directory.
EngineProject::EngineProject(const std::wstring& dataFolder)
    : assetsPath(dataFolder + L"\\assets"),
      icuDataPath(dataFolder + L"\\icudtl.dat"),
      aotLibraryPath(dataFolder + L"\\app.so") {}

EngineWindow::EngineWindow(const EngineProject& project) : project(project) {}

EngineWindow::~EngineWindow() {
  if (viewController) {
    QmViewControllerRef controller = viewController;
    // Cleared before the destroy call, so a message arriving during teardown finds null in
    // HandleMessage and skips the engine.
    viewController = nullptr;
    QmViewControllerDestroy(controller);
  }
}

bool EngineWindow::OnCreated() {
  if (!Win32Window::OnCreated()) return false;

  RECT frame = ClientArea();
  std::vector<const char*> argv;
  // These pointers borrow from project's strings, which must not change until the engine has been
  // created.
  for (const auto& a : project.entrypointArguments) argv.push_back(a.c_str());
  QmEngineProperties properties{};
  properties.assets_path = project.assetsPath.c_str();
  properties.icu_data_path = project.icuDataPath.c_str();
  properties.aot_library_path = project.aotLibraryPath.c_str();
  properties.entrypoint = nullptr;
  properties.entrypoint_argc = int(argv.size());
  properties.entrypoint_argv = argv.data();

  if (viewController) {
    QmViewControllerRef previous = viewController;
    viewController = nullptr;
    QmViewControllerDestroy(previous);
  }
  QmEngineRef engine = QmEngineCreate(&properties);
  viewController = QmViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, engine);
  // Without a controller nothing else holds the engine, so it is destroyed here.
  if (!viewController && engine) QmEngineDestroy(engine);
  if (!viewController || !QmViewControllerGetEngine(viewController) || !QmViewControllerGetView(viewController)) {
    return false;
  }
  QmEngineRef running = QmViewControllerGetEngine(viewController);
  RegisterAllPlugins(running);
  AttachContent(QmViewGetHWND(QmViewControllerGetView(viewController)));

  // Set before the forced redraw below, so that frame can trigger the callback.
  QmEngineSetNextFrameCallback(
      running, [](void* self) { static_cast<EngineWindow*>(self)->ShowNormal(); }, this);
  // A frame must come before the window shows, so the user never sees it empty.
  QmViewControllerForceRedraw(viewController);
  return true;
}

void EngineWindow::OnDestroyed() {
  if (viewController) {
    QmViewControllerRef controller = viewController;
    viewController = nullptr;
    QmViewControllerDestroy(controller);
  }
  Win32Window::OnDestroyed();
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (viewController) {
    LRESULT result = 0;
    if (QmEngineProcessExternalWindowMessage(QmViewControllerGetEngine(viewController), window, message, wparam,
                                             lparam, &result)) {
      return result;
    }
  }
  switch (message) {
    // Reached only when the engine did not claim the message; the base window still receives it
    // afterwards.
    case WM_FONTCHANGE:
      if (viewController) QmEngineReloadSystemFonts(QmViewControllerGetEngine(viewController));
      break;
  }
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}
