#pragma once
// The tree images of the network dialogs (20 x 18): a server (bitmap 230) and a date (235).

#include <QIcon>

namespace tovira::ui {

QIcon ServerBitmap();
QIcon DateBitmap();

}  // namespace tovira::ui
