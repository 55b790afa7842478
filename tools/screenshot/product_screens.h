#pragma once
#include <QWidget>

enum class ProductShot { list, editor, editorSizes, editorAddons };

// The product management screen and the product editor over a small menu in the program's database.
QWidget* productScreen(ProductShot shot);
