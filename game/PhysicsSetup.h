// The game's physics world with its material groups and impact sounds.
#ifndef ZIBRO_GAME_PHYSICSSETUP_H
#define ZIBRO_GAME_PHYSICSSETUP_H

#include "Dyn.h"

extern DynWorld* PhysicsWorld;  // null while no course is played

// Creates the world when play starts; destroys it when play ends.
void init_Dyn_physic();
void destroy_Dyn_physic();

#endif
