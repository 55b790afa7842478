#pragma once
#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QPushButton;

// Reads and clears the app log on the till: newest line first, 100 lines a page, loaded as the
// list is scrolled, lines coloured by the level words they hold.
class LogsViewerWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 100;
  static constexpr int kPageDelayMs = 100;
  static constexpr int kLoadMoreDistance = 200;

  explicit LogsViewerWidget(QWidget* parent = nullptr);

  // The log file: the documents folder and "/app_logs.txt".
  static QString logFilePath();
  // The background of a line, or none.
  static std::optional<QColor> lineColor(const QString& line);

  // Reads the whole file again and shows the first page.
  void loadLogs();
  // Adds the next page after a short pause (nothing while one is pending or nothing remains).
  void loadMore();
  // Asks first, then deletes the file.
  void confirmClear();
  // Deletes the file and empties the list.
  void clearLogs();
  // Opens the dialog with the whole line.
  void showDetails(const QString& line);

  // Read by tests.
  int shownCount() const { return shownCount_; }
  int totalCount() const { return int(allLines_.size()); }
  bool hasMore() const { return hasMore_; }
  bool isLoading() const { return loading_; }
  bool isLoadingMore() const { return loadingMore_; }
  const std::optional<QString>& errorText() const { return error_; }

 private:
  void render();
  void appendPage();
  void onScrolled(int value);

  QStringList allLines_;
  int shownCount_ = 0;
  bool loading_ = true;
  bool loadingMore_ = false;
  bool hasMore_ = true;
  std::optional<QString> error_;

  QStackedWidget* pages_;
  QWidget* loadingPage_;
  QWidget* errorPage_;
  QLabel* errorLabel_;
  QWidget* emptyPage_;
  QWidget* listPage_;
  QLabel* countBar_;
  QListWidget* list_;
  int listedCount_ = 0;  // lines already in the list widget
};
