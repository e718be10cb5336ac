// Around the ball: the tee and cup markers of a hole and the ball trail.
#ifndef ZIBRO_GAME_BALLTRAIL_H
#define ZIBRO_GAME_BALLTRAIL_H

extern float TeePosition[3];
extern float TeeAngle;  // degrees, the heading of the "start" group
extern float HolePosition[3];
extern float HoleAngle;  // degrees, the heading of the "hole" group

void SetTeeMarker(float x, float y, float z, float heading);
void SetHoleMarker(float x, float y, float z, float heading);
// Called with the ball's position at the end of every logic step that is not paused.
void AddBallTrailPoint(float x, float y, float z);

#endif
