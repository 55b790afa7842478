#pragma once
#include <QObject>
#include <QWidget>

// Safe lookup of a state holder provided above a point of the screen tree. A holder is
// provided at a widget when it is a direct child object of that widget.
namespace BuildContextExtensions {

// The nearest holder of type T from `context` up to the window, or nullptr; never fails.
template <typename T>
T* tryRead(const QObject* context) {
  try {
    for (const QObject* node = context; node; node = node->parent()) {
      for (QObject* child : node->children())
        if (auto* holder = dynamic_cast<T*>(child)) return holder;
    }
  } catch (...) {
  }
  return nullptr;
}

}  // namespace BuildContextExtensions
