// The game's physics world with its material groups and impact sounds.
#ifndef ZIBRO_GAME_PHYSICSSETUP_H
#define ZIBRO_GAME_PHYSICSSETUP_H

#include "Dyn.h"

extern DynWorld* PhysicsWorld;  // null while no course is played

// Material groups: valid while the world lives.
extern DynMaterialGroupID MatGroupCourse;     // the course and the moving plates
extern DynMaterialGroupID MatGroupBall;       // the ball
extern DynMaterialGroupID MatGroupSlide;      // no body (a frictionless slide on the course)
extern DynMaterialGroupID MatGroupLightProp;  // inflatables and beach balls
extern DynMaterialGroupID MatGroupHeavyProp;  // volcano parts, boxes, crabs and boulders
extern DynMaterialGroupID MatGroupTiki;       // tikis

// Creates the world when play starts; destroys it when play ends.
void init_Dyn_physic();
void destroy_Dyn_physic();

// Contact process callbacks of the props: an impact sound by the speed.
int LightPropImpactCallback(const DynMaterial* material, const DynContact* contact);
int HeavyPropImpactCallback(const DynMaterial* material, const DynContact* contact);
int TikiImpactCallback(const DynMaterial* material, const DynContact* contact);

// Prop kinds of the impact sounds.
enum ImpactKind { kImpactLightProp, kImpactHeavyProp, kImpactTiki };
// The sound of one processed prop contact at its normal speed: effect id
// (-1 silent), volume 0..255 and rate in Hz; the pan is always 128.
struct ImpactSound {
    int effect;
    int volume;
    int rate;
};
ImpactSound ImpactSoundFor(ImpactKind kind, float speed);

#endif
