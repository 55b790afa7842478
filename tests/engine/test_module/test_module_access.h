/*
 * Loads the test module's library by path and calls its exported functions, so tests can read what
 * the module recorded. Each helper looks its symbol up again and falls back to a plain value when
 * it is not found.
 */
#pragma once
// Reaches the test module's exports from a test, and where the module lives.
#include <QLibrary>
#include <QString>
#include <string>
#include <vector>

#include "quillmart_module.h"

namespace test_module {

inline QString folder() { return QStringLiteral(QM_TEST_MODULE_DIR); }
inline std::wstring wideFolder() { return folder().toStdWString(); }

inline QFunctionPointer resolve(const char* symbol) {
  QLibrary library(folder() + QStringLiteral("/app.so"));
  // Keeps the library and its recorded state in memory after this local object is gone.
  library.setLoadHints(QLibrary::PreventUnloadHint);
  return library.resolve(symbol);
}

inline const QmModuleContext* context() {
  auto fn = reinterpret_cast<const QmModuleContext* (*)()>(resolve("qm_test_module_context"));
  return fn ? fn() : nullptr;
}

inline int entryCalls() {
  auto fn = reinterpret_cast<int (*)()>(resolve("qm_test_module_entry_calls"));
  // -1 cannot be mistaken for a real count, which starts at 0.
  return fn ? fn() : -1;
}

inline std::vector<std::string> args() {
  auto count = reinterpret_cast<int (*)()>(resolve("qm_test_module_argc"));
  auto arg = reinterpret_cast<const char* (*)(int)>(resolve("qm_test_module_arg"));
  std::vector<std::string> out;
  if (!count || !arg) return out;
  for (int i = 0; i < count(); ++i) out.emplace_back(arg(i));
  return out;
}

}  // namespace test_module
