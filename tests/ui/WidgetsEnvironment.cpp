// The widget tests need a QApplication (offscreen, as the shared test main sets it).

#include "WidgetsEnvironment.h"
