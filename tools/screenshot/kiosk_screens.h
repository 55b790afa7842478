#pragma once
#include <QWidget>

enum class KioskShot { devices, pairing, newOrders, rejectReason, ticketPreview };

// The kiosk devices screen and the incoming-order dialogs with fixture data.
QWidget* kioskScreen(KioskShot shot);
