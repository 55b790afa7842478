#pragma once

class QWidget;

// Shows `screen` the way the program shows a full-screen screen: as a child of `window` that
// covers it and follows its size, never as a separate top-level window sized to the monitor.
// Call before showing `screen`.
void coverWindow(QWidget* screen, QWidget* window);
