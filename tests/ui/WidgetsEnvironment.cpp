// The widget tests need a QApplication (offscreen, as the shared test main sets it).

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "platform/System.h"

namespace {

class WidgetsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        tovira::platform::PrepareOffscreenGui();
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

}  // namespace
