#pragma once
// A QApplication for the widget tests of one program; include from exactly one source file.

#define TOVIRA_TEST_WIDGETS
#include <QApplication>

#include "GuiEnvironment.h"

namespace tovira::test {

inline ::testing::Environment* const kWidgetsEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment<QApplication>);

}  // namespace tovira::test
