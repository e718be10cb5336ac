/*
 * Fills the hook table with functions that do nothing, so calls through gDrawingHooks work from
 * the start.
 */
#include "game/DrawingHooks.h"

namespace {

void NoHoleDisplayLists() {}
void NoShadowTextures(int, int) {}
void NoGolfer(int) {}
void NoMesh(int) {}
void NoAnimations() {}
void NoCycle(int, float, float) {}
void NoAction(int, float, float) {}
void NoSkins() {}
void NoAnimalAction(int, int, float, float) {}

}  // namespace

// Listed in the field order of DrawingHooks; parrots and crabs share the last stub.
extern constexpr DrawingHooks kNoDrawingHooks = {
    NoHoleDisplayLists, NoShadowTextures, NoGolfer,       NoMesh,         NoAnimations, NoCycle,
    NoAction,           NoSkins,          NoAnimalAction, NoAnimalAction,
};
DrawingHooks gDrawingHooks = kNoDrawingHooks;
