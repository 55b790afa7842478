// A small module for the tests: fills the view and keeps what the engine handed it.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "quillmart_module.h"

namespace {
// One copy at a fixed address: a pointer handed out earlier shows the newest context after another
// run.
QmModuleContext lastContext{};
std::vector<std::string> lastArgs;
int entryCalls = 0;
}  // namespace

extern "C" Q_DECL_EXPORT void qm_module_main(const QmModuleContext* context) {
  ++entryCalls;
  lastContext = *context;
  // Copies the strings, so they stay readable after the host's argv is gone.
  lastArgs.assign(context->argv, context->argv + context->argc);
  auto* root = static_cast<QWidget*>(context->root_widget);
  // Giving root as the parent installs the layout and lets the view own it and the label.
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("test module"), root);
  label->setObjectName(QStringLiteral("test_module_label"));
  layout->addWidget(label);
}

extern "C" Q_DECL_EXPORT const QmModuleContext* qm_test_module_context() { return &lastContext; }
extern "C" Q_DECL_EXPORT int qm_test_module_entry_calls() { return entryCalls; }
extern "C" Q_DECL_EXPORT int qm_test_module_argc() { return int(lastArgs.size()); }
// An index out of range throws; the pointer holds until the next run refills the list.
extern "C" Q_DECL_EXPORT const char* qm_test_module_arg(int i) { return lastArgs.at(size_t(i)).c_str(); }
