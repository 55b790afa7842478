#pragma once
class QWidget;

// The photo selector over the editor's image area, with a fixture catalogue and drawn photos.
QWidget* photoSelectorScreen();
// The crop dialog over a drawn picture, as for a library photo (with "Use this photo").
QWidget* imageCropScreen();
