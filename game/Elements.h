// The hole elements besides the launchers: stars and fake holes, dynamic prop
// bodies, moving plates, animals and ambient elements. The hole loader adds
// them from the course's marker groups with the marker's position and, for
// the kinds that face a way, its heading in degrees.
#ifndef ZIBRO_GAME_ELEMENTS_H
#define ZIBRO_GAME_ELEMENTS_H

#include "Dyn.h"

// The collectible stars of a hole: state 0 gone, 1 waiting, above 1 being
// collected. Star_count counts the stars still waiting or being collected.
constexpr int kMaxStars = 15;
extern float Star_x[kMaxStars], Star_y[kMaxStars], Star_z[kMaxStars], Star_a[kMaxStars];
extern int Star_count;

// The dynamic prop tables whose body matrices the saved game keeps: a count
// and the body of each entry (null for an empty slot).
constexpr int kMaxCrabs = 10;
constexpr int kMaxHulls = 20;
constexpr int kMaxBeachBalls = 20;
constexpr int kMaxTikis = 20;
extern DynBody* Crabs_Body[kMaxCrabs];
extern int Crabs_Count;
extern DynBody* Hull_Body[kMaxHulls];
extern int Hull_Count;
extern DynBody* BeachBall_Body[kMaxBeachBalls];
extern int BeachBall_Count;
extern DynBody* Tiki_Body[kMaxTikis];
extern int Tiki_Count;

void AddStar(float x, float y, float z);
void AddFakeHole(float x, float y, float z);
// type 1 inflatable palm, 2 inflatable ring, 3 volcano part, 4 box
void AddHullBody(float x, float y, float z, int type);
void AddBeachBall(float x, float y, float z);
void AddTiki(float x, float y, float z);
void AddCrab(float x, float y, float z);
void AddLeaf(float x, float y, float z);
// type 1 wall, 2 plate, 3 and 4 small plates about y and x, 5 lift
void AddMovingPlate(float x, float y, float z, int type);
void AddPoulpe(float x, float y, float z, float heading);
void AddGhost(float x, float y, float z, float heading);
void AddParrot(float x, float y, float z, float heading);
void AddButterfly(float x, float y, float z);
void AddFirefly(float x, float y, float z);
void AddFlame(float x, float y, float z);
void SetPlane(float x, float y, float z, float heading);

// Empties every element table (between holes and when play ends).
void ResetElementCounters();
// Empties the tables and clears the prop bodies and star states before a
// hole file is read.
void Init_RiBody_Elements();
// One logic step of every element and prop.
void UpdateProps();
// Once per frame: moves the golfer's box body to where the golfer stands.
void UpdateGolferBody();
// Draws every element and prop for one render pass: 0 the mirrored
// reflection, 1 the main scene, 2 the scene texture.
void DrawElements(int pass);
// Fake holes, the start marker, the hole with its flag and cover.
void DrawStartAndHole();
// The flames of the hole (pass as for DrawElements).
void DrawFlames(int pass);
// A boulder thrown out of a volcano (the boulder emitter fires it).
void SpawnBoulder(float x, float y, float z);

#endif
