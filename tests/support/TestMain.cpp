// Every test program runs under the loopback rule and without a display, however it is started,
// and finds the binaries of its own build.

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("TOVIRA_LOOPBACK_ONLY", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TOVIRA_BIN_DIR", TOVIRA_BIN_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
