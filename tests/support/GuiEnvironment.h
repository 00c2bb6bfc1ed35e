#pragma once
// A GUI application for the tests of one program: fonts and painting on images need one.
// Include from exactly one source file of the test program.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "platform/System.h"

namespace tovira::test {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tovira-test";
        static char* argv[] = {name, nullptr};
        platform::PrepareOffscreenGui();
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};

inline ::testing::Environment* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace tovira::test
