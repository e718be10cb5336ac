// The interface's material functions. The groups stand on the world's
// material pairs; the rest is a placeholder until the contacts task builds
// the pair settings and the in-callback functions over the contact entries.
#include "contacts/phContactMaterial.h"
#include "world/DynWorld.h"

namespace {
void Zero3(float* v) { v[0] = v[1] = v[2] = 0.0f; }
}  // namespace

DynMaterialGroupID DynMaterialGetDefaultGroupID(const DynWorld* world) {
    return phWorldGetDefaultMaterialGroupID(phDynWorld(world));
}
DynMaterialGroupID DynMaterialCreateGroupID(const DynWorld* world) { return phWorldCreateMaterialGroupID(phDynWorld(world)); }
void DynMaterialDestroyAllGroupID(const DynWorld* world) { phWorldDestroyAllMaterialGroups(phDynWorld(world)); }

// Placeholder: pair settings and contact callbacks (contacts task).
void DynMaterialSetDefaultCollidable(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, int) {}
void DynMaterialSetContinuousCollisionMode(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, int) {}
void DynMaterialSetCollisionCallback(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, void*, DynContactBegin,
                                     DynContactProcess, DynContactEnd) {}
void DynMaterialSetCompoundCollisionCallback(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID,
                                             DynCompoundChildFilter) {}
void* DynMaterialGetUserData(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID) { return nullptr; }
void DynMaterialSetDefaultSoftness(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, float) {}
void DynMaterialSetDefaultElasticity(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, float) {}
void DynMaterialSetDefaultFriction(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, float, float) {}

// Placeholder: functions valid inside contact callbacks (contacts task); no
// contact exists yet, so none is ever called with a live entry.
void DynMaterialDisableContact(const DynMaterial*) {}
void* DynMaterialGetMaterialPairUserData(const DynMaterial*) { return nullptr; }
int DynMaterialGetContactFaceAttribute(const DynMaterial*) { return 0; }
int DynMaterialGetBodyCollisionID(const DynMaterial*, const DynBody*) { return 0; }
float DynMaterialGetContactNormalSpeed(const DynMaterial*, const DynContact*) { return 0.0f; }
float DynMaterialGetContactTangentSpeed(const DynMaterial*, const DynContact*, int) { return 0.0f; }
void DynMaterialGetContactPositionAndNormal(const DynMaterial*, float* position, float* normal) {
    Zero3(position);
    Zero3(normal);
}
void DynMaterialGetContactTangentDirections(const DynMaterial*, float* dir0, float* dir1) {
    Zero3(dir0);
    Zero3(dir1);
}
void DynMaterialContactRotateTangentDirections(const DynMaterial*, const float*) {}
void DynMaterialGetContactForce(const DynMaterial*, float* force) { Zero3(force); }
void DynMaterialSetContactSoftness(const DynMaterial*, float) {}
void DynMaterialSetContactElasticity(const DynMaterial*, float) {}
void DynMaterialSetContactFrictionState(const DynMaterial*, int, int) {}
void DynMaterialSetContactStaticFrictionCoef(const DynMaterial*, float, int) {}
void DynMaterialSetContactKineticFrictionCoef(const DynMaterial*, float, int) {}
void DynMaterialSetContactNormalAcceleration(const DynMaterial*, float) {}
void DynMaterialSetContactTangentAcceleration(const DynMaterial*, float, int) {}
