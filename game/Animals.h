// Animals and ambient elements: octopuses and ghosts (skinned meshes),
// parrots (animated characters), butterflies and fireflies that wander over
// the course, flames and one aeroplane. They make sounds and particles but
// never act on the ball and have no bodies.
#ifndef ZIBRO_GAME_ANIMALS_H
#define ZIBRO_GAME_ANIMALS_H

constexpr int kMaxAnimals = 16;  // room of each table
// Octopus i draws with skinned mesh i + 1 and ghost i with mesh i + 5: four
// of each have a mesh, so a hole keeps at most four of each.
constexpr int kMaxPoulpes = 4;
constexpr int kMaxGhosts = 4;

extern int Poulpe_Count;
extern float Poulpe_X[kMaxAnimals], Poulpe_Y[kMaxAnimals], Poulpe_Z[kMaxAnimals], Poulpe_Heading[kMaxAnimals];

extern int Ghost_Count;
extern float Ghost_X[kMaxAnimals], Ghost_Y[kMaxAnimals], Ghost_Z[kMaxAnimals], Ghost_Heading[kMaxAnimals];
extern int Ghost_Timer[kMaxAnimals];

extern int Parrot_Count;
extern float Parrot_X[kMaxAnimals], Parrot_Y[kMaxAnimals], Parrot_Z[kMaxAnimals], Parrot_Heading[kMaxAnimals];
extern int Parrot_Timer[kMaxAnimals];

// Wanderers: butterflies and fireflies share one shape.
struct WandererTable {
    int count;
    float x[kMaxAnimals], y[kMaxAnimals], z[kMaxAnimals], heading[kMaxAnimals];
    float goalHeight[kMaxAnimals], goalHeading[kMaxAnimals];
    int timer[kMaxAnimals];
};
extern WandererTable Butterfly;
extern WandererTable Firefly;
// A wanderer never aims below this height.
constexpr float kWandererFloor = 10;

extern int Flame_Count;
extern float Flame_X[kMaxAnimals], Flame_Y[kMaxAnimals], Flame_Z[kMaxAnimals];
extern int Flame_Frame[kMaxAnimals];  // 0..8 of the nine-frame strip
extern int Flame_Tick[kMaxAnimals];

// The aeroplane; x of -1 means the hole has none.
extern float Plane_X, Plane_Y, Plane_Z, Plane_Heading;

// Added by the hole loader; an element past its table's room is ignored.
void AddPoulpe(float x, float y, float z, float heading);
void AddGhost(float x, float y, float z, float heading);
void AddParrot(float x, float y, float z, float heading);
// Nothing in game type 4 or at detail below 2.
void AddButterfly(float x, float y, float z);
void AddFirefly(float x, float y, float z);
void AddFlame(float x, float y, float z);
void SetPlane(float x, float y, float z, float heading);

// Steps from UpdateProps.
void UpdatePoulpes();
void UpdateGhosts();
void UpdateButterflies();
void UpdateFireflies();
void UpdateParrots();
void UpdateFlames();

#endif
