#pragma once
// A GUI application for the tests of one program: fonts, painting and widgets need one.
// Include GuiEnvironment.h (QGuiApplication) or WidgetsEnvironment.h (QApplication) from exactly
// one source file of the test program.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "platform/System.h"

namespace tovira::test {

template <typename Application>
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tovira-test";
        static char* argv[] = {name, nullptr};
        platform::PrepareOffscreenGui();
        app_ = std::make_unique<Application>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<Application> app_;
};

#ifndef TOVIRA_TEST_WIDGETS
inline ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment<QGuiApplication>);
#endif

}  // namespace tovira::test
