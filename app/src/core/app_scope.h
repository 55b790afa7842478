#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

// The app-wide state holders. The root registers each holder once, in its table's order, as lazy
// (made when a screen first reads it) or eager (made as soon as the root is built); all live
// until the end of the run.
class AppScope : public QObject {
  Q_OBJECT
 public:
  enum class Creation { Lazy, Eager };

  explicit AppScope(QObject* parent = nullptr) : QObject(parent) {}
  ~AppScope() override;

  template <class T>
  void provide(Creation creation, std::function<T*()> create) {
    Slot slot;
    slot.creation = creation;
    slot.create = [create]() -> QObject* { return create(); };
    order_.push_back(typeid(T));
    slots_[typeid(T)] = std::move(slot);
  }

  // Makes the eager holders, in the table's order.
  void createEager();

  // The holder of type T, made now if it does not exist yet; nullptr when T is not provided.
  template <class T>
  T* read() {
    return static_cast<T*>(get(typeid(T)));
  }
  template <class T>
  bool exists() const {
    auto it = slots_.find(typeid(T));
    return it != slots_.end() && it->second.instance;
  }
  std::size_t size() const { return slots_.size(); }

  // The scope of the running app (the root sets it).
  static AppScope* instance();
  static void setInstance(AppScope* scope);

 private:
  struct Slot {
    Creation creation = Creation::Lazy;
    std::function<QObject*()> create;
    QObject* instance = nullptr;
  };
  QObject* get(std::type_index type);
  std::map<std::type_index, Slot> slots_;
  std::vector<std::type_index> order_;
};
