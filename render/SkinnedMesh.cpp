#include "render/SkinnedMesh.h"

// Placeholder: the skinned-mesh loader, clones and animation player replace
// these; until then the octopuses and ghosts have no mesh.
void LoadSkinnedMesh(int, const char*) {}
void CloneSkinnedMesh(int, int) {}
void LoadSkinnedAnimation(int, const char*) {}
void LinkSkinnedAnimation(unsigned short, unsigned short, unsigned short) {}
void PlaySkinnedAnimation(int, int, short) {}
void SetSkinnedAnimationPercent(int, float) {}
