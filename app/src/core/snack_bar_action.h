#pragma once
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

// The window's snack bar in its error form with a button at its right that hides the bar and
// runs `action`. The next message of the bar drops the button.
void showSnackBarWithAction(QWidget* anyWidget, const QString& text, const QString& actionLabel,
                            std::function<void()> action, int durationMs = 6000);
// The action button of the message showing in that window; null when it has none.
QPushButton* snackBarAction(QWidget* anyWidget);
