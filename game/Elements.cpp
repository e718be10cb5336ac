#include "game/Elements.h"

float Star_x[kMaxStars] = {}, Star_y[kMaxStars] = {}, Star_z[kMaxStars] = {}, Star_a[kMaxStars] = {};
int Star_count = 0;
DynBody* Crabs_Body[kMaxCrabs] = {};
int Crabs_Count = 0;
DynBody* Hull_Body[kMaxHulls] = {};
int Hull_Count = 0;
DynBody* BeachBall_Body[kMaxBeachBalls] = {};
int BeachBall_Count = 0;
DynBody* Tiki_Body[kMaxTikis] = {};
int Tiki_Count = 0;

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

// Placeholder: the element work resets every table; until then only the
// tables that play and the saved game read are emptied.
void ResetElementCounters() {
    Star_count = 0;
    Crabs_Count = Hull_Count = BeachBall_Count = Tiki_Count = 0;
}

void Init_RiBody_Elements() {
    ResetElementCounters();
    for (int i = 0; i < kMaxStars; i++) Star_a[i] = 0;
    for (DynBody*& b : Crabs_Body) b = nullptr;
    for (DynBody*& b : Hull_Body) b = nullptr;
    for (DynBody*& b : BeachBall_Body) b = nullptr;
    for (DynBody*& b : Tiki_Body) b = nullptr;
}

// Placeholder: the per-step element updates and the golfer's box replace
// these; until then elements stand still and the box stays parked.
void UpdateProps() {}
void UpdateGolferBody() {}

// Placeholder: the element and prop drawers, the start and hole markers, the
// flames and the boulders replace these; until then they draw and throw
// nothing.
void DrawElements(int) {}
void DrawStartAndHole() {}
void DrawFlames(int) {}
void SpawnBoulder(float, float, float) {}
