#pragma once

class QLayout;

// Empties a layout that is about to be filled again. Its widgets leave the widget tree at once, so
// neither the screen nor a findChild sees the old ones until they are deleted.
void clearLayout(QLayout* layout);
