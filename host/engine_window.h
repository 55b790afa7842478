#pragma once
#include <memory>
#include <string>
#include <vector>

#include "quillmart_engine.h"
#include "win32_window.h"

// What the engine is told about the module: its folder, the module file and the entry-point arguments.
struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring aotLibraryPath;
  std::vector<std::string> entrypointArguments;

  explicit EngineProject(const std::wstring& dataFolder);
  void set_dart_entrypoint_arguments(std::vector<std::string> arguments) {
    entrypointArguments = std::move(arguments);
  }
};

// The host window with the engine's view filling its client area.
class EngineWindow : public Win32Window {
 public:
  explicit EngineWindow(const EngineProject& project);
  ~EngineWindow() override;

  QmViewControllerRef ViewController() const { return viewController; }

 protected:
  bool OnCreated() override;
  void OnDestroyed() override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  EngineProject project;
  QmViewControllerRef viewController = nullptr;
};
