#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QDialog>
#include <QString>
#include <functional>

class QBuffer;
class QPdfDocument;
class QPdfView;
class QStackedWidget;

// The receipt of an incoming order as the server renders it: a PDF page in a viewer, fetched each
// time the dialog is built. No printing or sharing from here.
class TicketPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  // The PDF of an order; raises on any failure.
  using Fetch = std::function<QCoro::Task<QByteArray>(QString orderId)>;
  static constexpr int kMaxWidth = 420;
  static constexpr int kMaxHeight = 680;

  // `fetch` empty: the server's "roll76" receipt through PrintOrderRepository.
  TicketPreviewDialog(qint64 orderId, const QString& orderNumber, QWidget* parent = nullptr, Fetch fetch = {});
  ~TicketPreviewDialog() override;

  // Opens the preview over `context` (no opening animation); it deletes itself when closed.
  static TicketPreviewDialog* open(qint64 orderId, const QString& orderNumber, QWidget* context);
  using QDialog::open;

  enum class Stage { loading, failed, shown };
  Stage stage() const { return stage_; }
  QPdfView* viewer() const { return view_; }
  QPdfDocument* document() const { return document_; }

 Q_SIGNALS:
  void stageChanged();

 private:
  QCoro::Task<void> load(Fetch fetch, QString orderId);
  void setStage(Stage stage);
  void showBytes(const QByteArray& bytes);

  QStackedWidget* pages_;
  QPdfDocument* document_;
  QBuffer* buffer_;
  QPdfView* view_;
  Stage stage_ = Stage::loading;
};
