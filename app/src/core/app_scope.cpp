/*
 * Creates registered holders on first request, keeps each in its type's slot and deletes them in
 * reverse registration order when the scope ends.
 */
#include "core/app_scope.h"

namespace {
QPointer<AppScope> g_scope;
}

AppScope::~AppScope() {
  // Holders go in reverse order of the table, inner ones first.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    auto& slot = slots_[*it];
    delete slot.instance;
    slot.instance = nullptr;
  }
}

void AppScope::createEager() {
  for (const auto& type : order_)
    if (slots_[type].creation == Creation::Eager) get(type);
}

QObject* AppScope::get(std::type_index type) {
  auto it = slots_.find(type);
  if (it == slots_.end()) return nullptr;
  // A factory that returns nullptr leaves the slot empty, so the next call runs it again.
  if (!it->second.instance) it->second.instance = it->second.create();
  return it->second.instance;
}

AppScope* AppScope::instance() { return g_scope.data(); }
void AppScope::setInstance(AppScope* scope) { g_scope = scope; }
