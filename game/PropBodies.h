// Dynamic prop bodies: inflatable palms and rings, volcano parts and boxes
// (convex-hull props), beach balls, tikis, walking crabs, falling leaves and
// boulders thrown out of a volcano. Each is a body of the hole's physics
// world with a force callback of its own; the prop steps float them, walk
// the crabs and clear what fell out of the world. Also the golfer's box.
#ifndef ZIBRO_GAME_PROPBODIES_H
#define ZIBRO_GAME_PROPBODIES_H

#include "Dyn.h"

// Each table: a count and the body of each entry (null for an empty slot).
// The saved game keeps the body matrices of crabs, hulls, beach balls and
// tikis.
constexpr int kMaxCrabs = 10;
constexpr int kMaxHulls = 20;
constexpr int kMaxBeachBalls = 20;
constexpr int kMaxTikis = 20;
constexpr int kMaxLeaves = 30;
constexpr int kMaxBoulders = 10;
// Hull props of one type share ten compound shapes, one per body.
constexpr int kMaxHullsPerType = 10;

extern DynBody* Crabs_Body[kMaxCrabs];
extern float Crabs_Timer[kMaxCrabs];
extern int Crabs_Count;
extern DynBody* Hull_Body[kMaxHulls];
extern int Hull_Type[kMaxHulls];  // 1 palm, 2 ring, 3 volcano part, 4 box; 0 none
extern int Hull_Count;
extern DynBody* BeachBall_Body[kMaxBeachBalls];
extern int BeachBall_Count;
extern DynBody* Tiki_Body[kMaxTikis];
extern int Tiki_Count;
extern DynBody* FloatBody_Body[kMaxLeaves];
extern int FloatBody_Hidden[kMaxLeaves];  // draws in a row that culled the leaf
extern int FloatBody_Count;
extern DynBody* Boulder_Body[kMaxBoulders];
extern int Boulder_Cursor;  // the slot used last

// Below this height a prop is in the water and floats back up.
constexpr float kWaterLevel = 0;

// Added by the hole loader. Game types 2 and 4 have no hulls, beach balls,
// tikis or crabs; type 4 no leaves or boulders. At detail below 2 a hole
// gets at most three hulls and three beach balls, and no crabs or leaves.
// type 1 inflatable palm, 2 inflatable ring, 3 volcano part, 4 box
void AddHullBody(float x, float y, float z, int type);
void AddBeachBall(float x, float y, float z);
void AddTiki(float x, float y, float z);
void AddCrab(float x, float y, float z);
void AddLeaf(float x, float y, float z);
// A boulder thrown out of a volcano (the boulder emitter fires it); at most
// ten fly at once.
void SpawnBoulder(float x, float y, float z);

// Force callbacks.
void HeavyPropForceCallback(const DynBody* body);
void LightPropForceCallback(const DynBody* body);
void CrabForceCallback(const DynBody* body);
void LeafForceCallback(const DynBody* body);

// Steps from UpdateProps.
void UpdateCrabs();
void UpdateBeachBallFloat();
void UpdateBoulders();
void UpdateHullFloat();
// A leaf that stayed out of sight for more than 200 draws comes back in the
// air around the ball (the leaf drawer calls it).
void RecycleLeaf(int i);

// Once per frame: moves the golfer's box body to where the golfer stands.
void UpdateGolferBody();

#endif
