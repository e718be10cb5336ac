#include "game/PhysicsSetup.h"

DynWorld* PhysicsWorld = nullptr;

// Placeholder: the world set-up with the game's material groups, pairs and
// impact-sound callbacks replaces these; until then the world is bare.
void init_Dyn_physic() {
    if (!PhysicsWorld) PhysicsWorld = DynCreate(nullptr, nullptr);
}
void destroy_Dyn_physic() {
    DynDestroy(PhysicsWorld);
    PhysicsWorld = nullptr;
}
