/*
 * Holds the tee and hole markers and the trail behind the ball. ResetBallTrail first puts every
 * slot on one point; each AddBallTrailPoint then writes the head and refreshes one older slot, so
 * a position moves down the trail over many calls.
 */
#include "game/BallTrail.h"

#include <cmath>

#include "game/Maths.h"

float TeePosition[3] = {0, 0, 0};
float TeeAngle = 0;
float HolePosition[3] = {0, 0, 0};
float HoleAngle = 0;

float TrailX[kTrailSlots] = {}, TrailY[kTrailSlots] = {}, TrailZ[kTrailSlots] = {}, TrailHeading[kTrailSlots] = {};
int TrailCursor = 0;

void SetTeeMarker(float x, float y, float z, float heading) {
    SetVector3(TeePosition, x, y, z);
    TeeAngle = heading;
}

void SetHoleMarker(float x, float y, float z, float heading) {
    SetVector3(HolePosition, x, y, z);
    HoleAngle = heading;
}

void ResetBallTrail(float x, float y, float z) {
    for (int i = 0; i < kTrailSlots; i++) {
        TrailX[i] = x;
        TrailY[i] = y;
        TrailZ[i] = z;
        TrailHeading[i] = 0;
    }
    TrailCursor = 0;
}

void AddBallTrailPoint(float x, float y, float z) {
    TrailX[0] = x;
    TrailY[0] = y;
    TrailZ[0] = z;
    TrailHeading[0] = TrailHeading[1];
    // The cursor runs from 10 down to 1 and wraps, so a slot hands its point to the older
    // neighbour before it takes a newer one. After a reset, 0 becomes -1 and the first call
    // refreshes slot 10.
    if (--TrailCursor < 1) TrailCursor = kTrailDrawnSlots;
    const int c = TrailCursor;
    TrailX[c] = TrailX[c - 1];
    TrailY[c] = TrailY[c - 1];
    TrailZ[c] = TrailZ[c - 1];
    // The direction of travel at the slot: from the next older slot to it
    // (the oldest drawn slot looks at the one before it instead).
    const int newer = c < kTrailDrawnSlots ? c : c - 1;
    const int older = newer + 1;
    TrailHeading[c] = HeadingDeg(TrailX[newer], TrailZ[newer], TrailX[older], TrailZ[older]);
}

void UnitVector(float* out, float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    // Dividing by a zero length would give NaN.
    if (length == 0) {
        SetVector3(out, 0, 0, 0);
        return;
    }
    SetVector3(out, x / length, y / length, z / length);
}

void SetVector3(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
