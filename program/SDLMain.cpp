// The program's entry: keep the arguments, work from the resources folder
// (every data path is relative to it), then run the game.
#include <cstdlib>

#include "platform/Entry.h"
#include "program/Startup.h"

int main(int argc, char** argv) {
    KeepArguments(argc, argv);
    EnterResourcesFolder();
    std::exit(SDL_main());
}
