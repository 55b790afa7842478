#pragma once
#include <QWidget>

#include "quillmart_module.h"

class BinaryMessenger;
class Navigator;

// The root of the customer display's interface: its first route is "presentation", resolved by
// the module's route table; English (United States), no title, the toolkit's default light look.
class MySecondApp : public QWidget {
  Q_OBJECT
 public:
  explicit MySecondApp(QWidget* parent = nullptr);
  Navigator& navigator() { return *navigator_; }

 private:
  Navigator* navigator_;
};

// Starts the customer display in the context's view (a window of its own when there is none),
// on the last screen other than the primary one when there is such a screen.
int secondaryDisplayStart(const QmModuleContext& context);
