// Around the ball: the tee and cup markers of a hole, the glowing trail that
// follows a rolling ball and two vector helpers. The trail and the aim arrow
// are drawn by render/BallTrailDraw.h.
#ifndef ZIBRO_GAME_BALLTRAIL_H
#define ZIBRO_GAME_BALLTRAIL_H

extern float TeePosition[3];
extern float TeeAngle;  // degrees, the heading of the "start" group
extern float HolePosition[3];
extern float HoleAngle;  // degrees, the heading of the "hole" group

// The trail: slot 0 is the head, slots 1 to 10 are drawn, older further on.
constexpr int kTrailSlots = 20;
constexpr int kTrailDrawnSlots = 10;
extern float TrailX[kTrailSlots], TrailY[kTrailSlots], TrailZ[kTrailSlots], TrailHeading[kTrailSlots];
extern int TrailCursor;  // the slot refreshed next, counting down from 10 to 1

void SetTeeMarker(float x, float y, float z, float heading);
void SetHoleMarker(float x, float y, float z, float heading);
// Every slot at the point, headings 0, cursor 0.
void ResetBallTrail(float x, float y, float z);
// Called with the ball's position at the end of every logic step that is not paused.
void AddBallTrailPoint(float x, float y, float z);

// out = (x, y, z) over its length; a zero vector gives zero.
void UnitVector(float* out, float x, float y, float z);
void SetVector3(float* out, float x, float y, float z);

#endif
