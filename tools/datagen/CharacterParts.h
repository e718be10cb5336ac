// The characters themselves: skeletons, bodies, skins and motions of the
// golfers, the parrot, the crab, the octopus and the ghost.
#pragma once

#include "CharacterMesh.h"
#include "Image.h"

#include <string>
#include <vector>

namespace datagen {

// Golfer bones, in skeleton order.
enum GolferBone {
    kPelvis,
    kChest,
    kHead,
    kUpperArmL,
    kForearmL,
    kUpperArmR,
    kForearmR,
    kThighL,
    kShinL,
    kThighR,
    kShinR,
    kPutter
};

Rig golferRig();
// Mesh number 1..21 and its file name ("guss.cmf", ..., "dog.cmf").
SkinMesh golferMesh(int n);
std::string golferMeshFile(int n);
// The 39 animations, named by their files.
std::vector<Motion> golferMotions();
// The skin of mesh n (256 by 256).
Image golferSkin(int n);
// 1 where the skin of mesh n grows fur (at texture coordinates u, v), else 0:
// hair and beards, and the dog's coat.
float golferFur(int n, double u, double v);
// How much the skin of mesh n shines at (u, v), 0 to 1: the putter, the
// shoes, the belt's buckle and the hat's band; cloth and skin do not.
float golferShine(int n, double u, double v);

// The animals and spirits are drawn at their holes' own scales: a parrot
// at 0.004, a crab at 0.003, an octopus at 0.03 and a ghost at 0.01. Their
// bodies are designed a few dozen units large and written this many times
// larger, so that each stands about as tall as the golfer's knee to chest.
constexpr double kParrotUnit = 25;
constexpr double kCrabUnit = 25;
constexpr double kOctopusUnit = 6;
constexpr double kGhostUnit = 16;

Rig parrotRig();
SkinMesh parrotMesh();
std::vector<Motion> parrotMotions();
Image parrotSkin(int n);  // 1..5

Rig crabRig();
SkinMesh crabMesh();
std::vector<Motion> crabMotions();
Image crabSkin(bool theme5);

Rig octopusRig();
SkinMesh octopusMesh();
Rig ghostRig();
SkinMesh ghostMesh();
Image octopusSkin();
Image ghostSkin();

void addCalCharacterTasks(TaskList& tasks);
void addRigkitTasks(TaskList& tasks);
void addCharacterSkinTasks(TaskList& tasks);

}  // namespace datagen
