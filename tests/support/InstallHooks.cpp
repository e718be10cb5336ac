// Linked into every test program above the game: the calls the program puts
// in place at start-up (program/Hooks.h) are in place before any test runs,
// as they are in the game.
#include "program/Hooks.h"

namespace {

[[maybe_unused]] const bool kInstalled = (InstallLayerHooks(), true);

}  // namespace
