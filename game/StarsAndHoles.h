// Stars, fake holes and the hole's cover.
//
// In the star game a hole carries up to 15 stars. While any remains the cup
// is closed by a cover that throws a ball reaching it back above the tee;
// touching a star takes a stroke off the player's count, and the last star's
// disappearance (about 4 seconds after its touch) opens the hole. Fake holes
// look like the cup and do nothing.
#ifndef ZIBRO_GAME_STARSANDHOLES_H
#define ZIBRO_GAME_STARSANDHOLES_H

// The collectible stars of a hole: state 0 gone, 1 waiting, above 1 being
// collected (rising; gone above 5). Star_count counts the stars still
// waiting or being collected.
constexpr int kMaxStars = 15;
constexpr int kStarMarker = 1023;  // the hole file's group kind that places a star
extern float Star_x[kMaxStars], Star_y[kMaxStars], Star_z[kMaxStars], Star_a[kMaxStars];
extern int Star_count;

constexpr int kMaxFakeHoles = 16;
extern int FakeHole_Count;
extern float FakeHole_X[kMaxFakeHoles], FakeHole_Y[kMaxFakeHoles], FakeHole_Z[kMaxFakeHoles];

// A star is touched within this distance of the ball.
constexpr float kStarReach = 2.6f;
// The closed hole's cover throws back a ball within this distance of the cup.
constexpr float kCoverReach = 3.8f;

// Only in the star game (type 2); nothing in the others.
void AddStar(float x, float y, float z);
void AddFakeHole(float x, float y, float z);

// The star step, from UpdateProps.
void UpdateStars();
// Once per frame, where the frame draws the hole: while stars remain the
// flag is sunk and a ball reaching the cover goes back 60 above the tee with
// no velocity (the stroke count is left alone).
void UpdateHoleCover();

#endif
