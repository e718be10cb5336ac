// Shared main of every test executable: a quiet, hermetic environment
// (no sound device, no web host) before GoogleTest runs.
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ZIBRO_WEB_HOST", "", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
