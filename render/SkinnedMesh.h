// The game's own skinned meshes and skeletal animations (".rkm", ".rka").
#ifndef ZIBRO_RENDER_SKINNEDMESH_H
#define ZIBRO_RENDER_SKINNEDMESH_H

// Loads the skinned mesh of that base name into the slot.
void LoadSkinnedMesh(int slot, const char* name);
// Makes the target slot a copy that shares the source's static arrays.
void CloneSkinnedMesh(int source, int target);
// Loads "data/rigkit/%s.rka" into the animation slot.
void LoadSkinnedAnimation(int slot, const char* name);
// The animation continues with the follower from its start frame.
void LinkSkinnedAnimation(unsigned short animation, unsigned short follower, unsigned short startFrame);
// Starts the animation on the mesh from frame 0.
void PlaySkinnedAnimation(int mesh, int animation, short mode);
// Jumps within the mesh's current animation.
void SetSkinnedAnimationPercent(int mesh, float percent);

#endif
