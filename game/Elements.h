// The hole elements besides the launchers: stars and fake holes, dynamic prop
// bodies, moving plates, animals and ambient elements. The hole loader adds
// them from the course's marker groups with the marker's position and, for
// the kinds that face a way, its heading in degrees.
#ifndef ZIBRO_GAME_ELEMENTS_H
#define ZIBRO_GAME_ELEMENTS_H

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

#endif
