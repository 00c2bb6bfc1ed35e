#include "NetBitmaps.h"

// A static library's resource initializer is dropped by the linker unless something refers to
// it; Q_INIT_RESOURCE must be used outside any namespace.
static void InitNetResources() {
    Q_INIT_RESOURCE(netui);
}

namespace tovira::ui {
namespace {

QIcon Load(const char* name) {
    static const bool initialized = (InitNetResources(), true);
    (void)initialized;
    return QIcon(QStringLiteral(":/net/bitmaps/%1.xpm").arg(QLatin1String(name)));
}

}  // namespace

QIcon ServerBitmap() {
    return Load("server_230");
}
QIcon DateBitmap() {
    return Load("date_235");
}

}  // namespace tovira::ui
