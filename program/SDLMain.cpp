// The program's entry: keep the arguments, work from the resources folder
// (every data path is relative to it), put the upper layers' calls in place
// of the game's defaults, then run the game.
#include <cstdlib>

#include "platform/Entry.h"
#include "program/Hooks.h"
#include "program/Startup.h"

int main(int argc, char** argv) {
    KeepArguments(argc, argv);
    EnterResourcesFolder();
    InstallLayerHooks();
    std::exit(SDL_main());
}
