#include "game/Elements.h"

// Placeholder: the element tables with their add functions, steps and
// drawing (stars, fake holes, prop bodies, plates, animals, flames, the
// aeroplane) replace these; until then a hole has no such element.
void AddStar(float, float, float) {}
void AddFakeHole(float, float, float) {}
void AddHullBody(float, float, float, int) {}
void AddBeachBall(float, float, float) {}
void AddTiki(float, float, float) {}
void AddCrab(float, float, float) {}
void AddLeaf(float, float, float) {}
void AddMovingPlate(float, float, float, int) {}
void AddPoulpe(float, float, float, float) {}
void AddGhost(float, float, float, float) {}
void AddParrot(float, float, float, float) {}
void AddButterfly(float, float, float) {}
void AddFirefly(float, float, float) {}
void AddFlame(float, float, float) {}
void SetPlane(float, float, float, float) {}
