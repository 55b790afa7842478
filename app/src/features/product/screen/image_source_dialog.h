#pragma once
#include <QCoroTask>
#include <QDialog>
#include <optional>

// Where a product picture comes from.
enum class PhotoSource { camera, gallery, library };

// "Select Image Source": Camera (where the platform has one), Gallery, and Library (the photo
// catalog). Closing it without a choice answers none.
class ImageSourceDialog : public QDialog {
  Q_OBJECT
 public:
  ImageSourceDialog(bool withCamera, QWidget* parent);
  std::optional<PhotoSource> choice() const { return choice_; }
  // The choices offered, in order ("Camera", "Gallery", "Library").
  QStringList options() const;

  static QCoro::Task<std::optional<PhotoSource>> ask(QWidget* parent, bool withCamera);

 private:
  void addOption(PhotoSource source, const QString& title, const QString& subtitle);
  std::optional<PhotoSource> choice_;
  QStringList options_;
};
