#pragma once
// The tree images of the network dialogs (20 x 18): a server (bitmap 230) and a date (235).

#include <QIcon>

namespace tovira::net {

QIcon ServerBitmap();
QIcon DateBitmap();

}  // namespace tovira::net
