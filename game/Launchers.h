// Ball launchers: trampolines, bumpers, canons, fans and the wind.
#ifndef ZIBRO_GAME_LAUNCHERS_H
#define ZIBRO_GAME_LAUNCHERS_H

constexpr int kMaxElements = 16;  // room of every hole-element table

extern int RotItem_Selected;               // the canon that holds the ball, -1 none
extern float RotItem_Angle[kMaxElements];  // degrees per canon

#endif
