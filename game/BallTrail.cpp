#include "game/BallTrail.h"

float TeePosition[3] = {0, 0, 0};
float TeeAngle = 0;
float HolePosition[3] = {0, 0, 0};
float HoleAngle = 0;

void SetTeeMarker(float x, float y, float z, float heading) {
    TeePosition[0] = x;
    TeePosition[1] = y;
    TeePosition[2] = z;
    TeeAngle = heading;
}

void SetHoleMarker(float x, float y, float z, float heading) {
    HolePosition[0] = x;
    HolePosition[1] = y;
    HolePosition[2] = z;
    HoleAngle = heading;
}

// Placeholder: the ball trail (its ring of points, headings and drawing) and
// the aim arrow replace this; until then no trail is kept.
void AddBallTrailPoint(float, float, float) {}
