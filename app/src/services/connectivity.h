#pragma once
#include <QCoroTask>
#include <QObject>
#include <QStringList>

class BinaryMessenger;

// The platform's connectivity reports: lists of connection kinds ("wifi", "ethernet", "mobile",
// "other", ... or "none"), from the connectivity plugin's "check" method and its change events.
class Connectivity : public QObject {
  Q_OBJECT
 public:
  static inline const QString methodChannel = QStringLiteral("quillmart/connectivity");
  static inline const QString eventChannel = QStringLiteral("quillmart/connectivity_status");

  // `messenger` null: the process-wide one.
  explicit Connectivity(BinaryMessenger* messenger = nullptr, QObject* parent = nullptr);
  ~Connectivity() override;

  // The current kinds. Without an answering plugin the network is taken as present ("other"):
  // sending is then tried and fails like any unreachable server, which loses nothing.
  QCoro::Task<QStringList> checkConnectivity();
  // Starts passing change reports to `changed`.
  void listen();

  // At least one kind that is not "none"; an empty report is offline.
  static bool isOnline(const QStringList& kinds);

 Q_SIGNALS:
  void changed(const QStringList& kinds);

 private:
  BinaryMessenger* messenger_;
  bool listening_ = false;
};
