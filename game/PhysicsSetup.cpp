/*
 * Builds and tears down the one physics world, sets how pairs of material groups rub, bounce and
 * sound, and turns prop contacts into sound effects. A contact callback reads the normal speed,
 * ImpactSoundFor turns that into effect, volume and rate, and PlayImpactSound plays it unless it
 * is silent. The world pointer and group ids are globals that other code uses when it creates
 * bodies, so init_Dyn_physic must run first and the ids must not outlive the world.
 */
#include "game/PhysicsSetup.h"

#include <algorithm>

#include "game/Ball.h"
#include "game/Elements.h"
#include "game/HoleLoading.h"
#include "game/Sound.h"

DynWorld* PhysicsWorld = nullptr;
DynMaterialGroupID MatGroupCourse = 0;
DynMaterialGroupID MatGroupBall = 0;
DynMaterialGroupID MatGroupSlide = 0;
DynMaterialGroupID MatGroupLightProp = 0;
DynMaterialGroupID MatGroupHeavyProp = 0;
DynMaterialGroupID MatGroupTiki = 0;

namespace {

// The sound of one prop kind: the speed that must be exceeded, and a rate that rises in a straight
// line with speed.
struct ImpactRule {
    float threshold;  // silent at or below
    int effect;
    float factor, base;  // rate = speed x factor + base
};
// Indexed by ImpactKind, so the rows must keep the order of that enum.
const ImpactRule kImpactRules[] = {
    {0.5f, kSfxBeachBall, 500, 21000},  // light props
    {0.8f, kSfxCollide, 500, 30000},    // heavy props
    {0.1f, kSfxTamTam, 100, 10000},     // tikis
};

// Limits before converting, since a float outside the range of int has no defined conversion. The
// fraction is cut off, not rounded.
int Clamped(float value, float low, float high) { return static_cast<int>(std::min(high, std::max(low, value))); }

// Works on the global world, so PhysicsWorld must be set before the first call.
void Pair(DynMaterialGroupID a, DynMaterialGroupID b, float staticFriction, float kineticFriction) {
    DynMaterialSetDefaultFriction(PhysicsWorld, a, b, staticFriction, kineticFriction);
}

void PlayImpactSound(ImpactKind kind, float s) {
    const ImpactSound sound = ImpactSoundFor(kind, s);
    if (sound.effect >= 0) Play_sound(sound.effect, sound.volume, 128, sound.rate);
}

}  // namespace

ImpactSound ImpactSoundFor(ImpactKind kind, float s) {
    const ImpactRule& rule = kImpactRules[kind];
    // Written as a negated test so that a speed that is not a number is silent too, and does not
    // reach the arithmetic below.
    if (!(s > rule.threshold)) return {-1, 0, 0};
    // A light prop at speed 2 gets volume 20 and rate 2 x 500 + 21000 = 22000. The volume reaches
    // its ceiling at speed 25.5, while the rate goes on rising.
    return {rule.effect, Clamped(s * 10, 0, 255), Clamped(s * rule.factor + rule.base, 0, 1000000)};
}

// Returns 1 whether or not a sound was played, so loudness has no say in the answer given to the
// physics library.
int LightPropImpactCallback(const DynMaterial* material, const DynContact* contact) {
    PlayImpactSound(kImpactLightProp, DynMaterialGetContactNormalSpeed(material, contact));
    return 1;
}

int HeavyPropImpactCallback(const DynMaterial* material, const DynContact* contact) {
    PlayImpactSound(kImpactHeavyProp, DynMaterialGetContactNormalSpeed(material, contact));
    return 1;
}

int TikiImpactCallback(const DynMaterial* material, const DynContact* contact) {
    PlayImpactSound(kImpactTiki, DynMaterialGetContactNormalSpeed(material, contact));
    return 1;
}

void init_Dyn_physic() {
    if (PhysicsWorld) destroy_Dyn_physic();  // never two worlds
    PhysicsWorld = DynCreate(nullptr, nullptr);
    DynWorld* w = PhysicsWorld;
    DynSetPlatformArchitecture(w, 0);
    DynSetSolverModel(w, 1);

    // The default group is configured as a pair with itself; the named groups below get their own
    // values against the course.
    const DynMaterialGroupID level = DynMaterialGetDefaultGroupID(w);
    Pair(level, level, 0.1f, 0.1f);
    DynMaterialSetDefaultElasticity(w, level, level, 0.5f);
    DynMaterialSetDefaultSoftness(w, level, level, 0.1f);

    MatGroupCourse = DynMaterialCreateGroupID(w);

    // The group id must exist before a pair can name it, hence the create-then-configure order in
    // each block.
    MatGroupBall = DynMaterialCreateGroupID(w);
    Pair(MatGroupBall, MatGroupCourse, 1.0f, 0.9f);
    DynMaterialSetDefaultElasticity(w, MatGroupBall, MatGroupCourse, 0.4f);
    DynMaterialSetDefaultElasticity(w, MatGroupBall, MatGroupBall, 1.0f);

    MatGroupSlide = DynMaterialCreateGroupID(w);
    Pair(MatGroupSlide, MatGroupCourse, 0, 0);  // below 0.01: friction off
    DynMaterialSetDefaultElasticity(w, MatGroupSlide, MatGroupCourse, 0);
    DynMaterialSetDefaultSoftness(w, MatGroupSlide, MatGroupCourse, 1.0f);

    MatGroupLightProp = DynMaterialCreateGroupID(w);
    Pair(MatGroupLightProp, MatGroupCourse, 1.0f, 0.9f);
    DynMaterialSetDefaultElasticity(w, MatGroupLightProp, MatGroupCourse, 0.9f);
    DynMaterialSetDefaultElasticity(w, MatGroupLightProp, MatGroupLightProp, 1.0f);

    MatGroupHeavyProp = DynMaterialCreateGroupID(w);
    Pair(MatGroupHeavyProp, MatGroupCourse, 1.0f, 0.9f);
    DynMaterialSetDefaultElasticity(w, MatGroupHeavyProp, MatGroupCourse, 0.1f);
    // Heavy props get an impact callback against the course alone, while light props and tikis
    // below also get one against the ball.
    DynMaterialSetCollisionCallback(w, MatGroupHeavyProp, MatGroupCourse, nullptr, nullptr, HeavyPropImpactCallback,
                                    nullptr);

    DynMaterialSetCollisionCallback(w, MatGroupLightProp, MatGroupCourse, nullptr, nullptr, LightPropImpactCallback,
                                    nullptr);
    DynMaterialSetCollisionCallback(w, MatGroupLightProp, MatGroupBall, nullptr, nullptr, LightPropImpactCallback,
                                    nullptr);

    MatGroupTiki = DynMaterialCreateGroupID(w);
    Pair(MatGroupTiki, MatGroupCourse, 1.0f, 0.9f);
    DynMaterialSetDefaultElasticity(w, MatGroupTiki, MatGroupCourse, 0.1f);
    DynMaterialSetCollisionCallback(w, MatGroupTiki, MatGroupCourse, nullptr, nullptr, TikiImpactCallback, nullptr);
    DynMaterialSetCollisionCallback(w, MatGroupTiki, MatGroupBall, nullptr, nullptr, TikiImpactCallback, nullptr);
}

// The element counters are reset even when there is no world, and a repeated call stops right
// after that.
void destroy_Dyn_physic() {
    ResetElementCounters();
    if (!PhysicsWorld) return;
    // Bodies go first and the world last, because the calls between still need the world handle.
    DynDestroyAllBodies(PhysicsWorld);
    ReleaseHullProps();
    DynMaterialDestroyAllGroupID(PhysicsWorld);
    // The course body took the hole's collision and held its last reference:
    // it went with the bodies, so there is nothing left to release.
    HoleCollision = nullptr;
    // These pointed at bodies that are now gone. Cleared, they let null checks such as the one in
    // PlaceBallBody skip the ball.
    HoleBody = nullptr;
    BallBody = GolferBody = nullptr;
    DynDestroy(PhysicsWorld);
    PhysicsWorld = nullptr;
}
