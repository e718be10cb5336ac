#include "game/Launchers.h"

int RotItem_Selected = -1;
float RotItem_Angle[kMaxElements] = {};

// Placeholder: the trampolines, bumpers, canons and fans with their tables,
// steps and drawing replace these; until then a hole has none.
void AddTrampoline(float, float, float, float) {}
void AddBumper(float, float, float) {}
void AddCanon(float, float, float, float) {}
void AddFan(int, float, float, float, float) {}
