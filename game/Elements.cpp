/*
 * Resets the hole element tables, steps the elements and offers two small helpers.
 * Init_RiBody_Elements empties the counts through ResetElementCounters and then wipes whole arrays
 * of bodies and states; UpdateProps calls the step of one kind after another, all under a single
 * pause check.
 */
#include "game/Elements.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "game/GameState.h"
#include "game/Play.h"

void ResetElementCounters() {
    Trampo_Count = Bumper_Count = RotItem_Count = Ventiloo_Count = 0;
    Parrot_Count = Firefly.count = Butterfly.count = FakeHole_Count = Star_count = 0;
    Plate_Count = FloatBody_Count = Crabs_Count = BeachBall_Count = Hull_Count = Tiki_Count = 0;
    Flame_Count = Ghost_Count = Poulpe_Count = 0;
    Boulder_Cursor = 0;
    Plane_X = -1;
    // Only the pointers are dropped; nothing here destroys a body or joint in the physics world.
    for (int k = 0; k < kMaxPlates; k++) {
        Plate_Body[k] = nullptr;
        Plate_Joint[k] = nullptr;
    }
}

void Init_RiBody_Elements() {
    ResetElementCounters();
    // Clears the arrays from end to end, since the counts are already 0 and no longer tell which
    // entries were used.
    std::fill(std::begin(Hull_Type), std::end(Hull_Type), 0);
    std::fill(std::begin(Star_a), std::end(Star_a), 0.0f);
    std::fill(std::begin(Hull_Body), std::end(Hull_Body), nullptr);
    std::fill(std::begin(Tiki_Body), std::end(Tiki_Body), nullptr);
    std::fill(std::begin(BeachBall_Body), std::end(BeachBall_Body), nullptr);
    std::fill(std::begin(Crabs_Body), std::end(Crabs_Body), nullptr);
    std::fill(std::begin(FloatBody_Body), std::end(FloatBody_Body), nullptr);
    std::fill(std::begin(Boulder_Body), std::end(Boulder_Body), nullptr);
}

void UpdateProps() {
    // The in-game menu freezes the hole, and so does the wait after every
    // player finished it.
    if (Pause != 0) return;
    UpdatePoulpes();
    UpdateGhosts();
    UpdateTrampolines();
    UpdateBumpers();
    UpdateCanons();
    UpdateFans();
    UpdateCrabs();
    UpdateBeachBallFloat();
    UpdateBoulders();
    UpdateButterflies();
    UpdateFireflies();
    UpdateParrots();
    UpdateFlames();
    UpdatePlates();
    UpdateStars();
    UpdateHullFloat();
}

float BallDistanceTo(float x, float y, float z) {
    const float dx = BallPosition[0] - x, dy = BallPosition[1] - y, dz = BallPosition[2] - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int SoundInt(float value) {
    if (!(value > 0)) return 0;  // also NaN
    // Converting a float outside the int range is undefined, so the cap comes first: 3.7 gives 3
    // and infinity gives 1000000.
    return static_cast<int>(std::min(value, 1e6f));
}
