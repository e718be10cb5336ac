/*
 * Chooses the camera for one frame from PlayState. Views that write only the CameraGoal values are
 * eased in elsewhere; those that write CameraEye, CameraTarget or CameraFov cut at once. Within
 * the rolling view later blocks overwrite earlier ones, so their order sets the priority. The
 * rolling and aiming views also change some play state, such as BallMoving and strokeforce.
 */
#include "game/FrameCamera.h"

#include <cmath>

#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/GameState.h"
#include "game/HoleLoading.h"
#include "game/Input.h"
#include "game/Launchers.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"

float (*FrameCameraRayCast)(const float* p0, const float* p1) = HoleCollisionRayCast;

float HoleCollisionRayCast(const float* p0, const float* p1) {
    // Without a collision mesh the ray counts as a miss, so the aiming eye is not pulled in.
    if (!HoleCollision) return 2.0f;
    float normal[3];
    int attribute = 0;
    return DynCollisionRayCast(HoleCollision, p0, p1, normal, &attribute);
}

namespace {

void Set(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The heading from P to Q in degrees.
float Heading(float px, float pz, float qx, float qz) {
    // The vector (sin, cos) of the result points from Q back to P. From (0, 0) to (0, -1) atan2
    // gives -90 and the heading is 360, so the vector is (0, 1) and adding it to P steps away from
    // Q.
    return static_cast<float>(270.0 - std::atan2(qz - pz, qx - px) * kRadToDeg);
}

void RollingBall(const float* b) {
    const float h = Heading(b[0], b[2], 0, 0);
    if (CameraIdleSteps > 199 && RotItem_Selected == -1) {
        const float k = HiCamera == 2 ? 80.0f : HiCamera == 1 ? 50.0f : 25.0f;
        // Puts the eye 45 units out on the side away from the origin: a ball at x 10, z 0 has h 90
        // and the eye goes to x 55.
        Set(CameraGoalEye, b[0] + 45 * SinDeg(h), b[1] + k, b[2] + 45 * CosDeg(h));
        Set(CameraGoalTarget, b[0], b[1], b[2]);
        CameraEye[0] = CameraGoalEye[0];
        CameraEye[1] = CameraGoalEye[1];
        Set(CameraTarget, b[0], b[1], b[2]);
        CameraGoalFov = 40;
    } else {
        CameraGoalFov = 65;
    }
    const int i = RotItem_Selected;
    if (i >= 0 && i < kMaxElements) {
        // The canon holds the ball: it counts as moving.
        BallMoving = 1;
        BallMotionTick = 0;
        BallTravel = 100.0;
        Set(CameraGoalTarget, RotItem_X[i], RotItem_Y[i] + 7, RotItem_Z[i]);
        const float a = 180 - RotItem_Angle[i];
        Set(CameraGoalEye, RotItem_X[i] + 25 * SinDeg(a), RotItem_Y[i] + 9.5f, RotItem_Z[i] - 25 * CosDeg(a));
        CameraGoalFov = 45;
    }
    NearHoleFrames++;
    if (BallHoleDistance >= 15) {
        NearHoleFrames = 0;
    } else if (NearHoleFrames > 50) {
        // Within 2 units the angle is held, since the heading between nearly equal points swings
        // wildly. The eye stands 20 units out beyond the hole, 10 degrees off the line from the
        // ball.
        if (BallHoleDistance > 2) HoleViewAngle = 10 - Heading(b[0], b[2], HolePosition[0], HolePosition[2]);
        const float a = HoleViewAngle;
        Set(CameraEye, HolePosition[0] + 20 * SinDeg(a), HolePosition[1] + 8, HolePosition[2] - 20 * CosDeg(a));
        Set(CameraGoalTarget, CameraTarget[0], CameraTarget[1], CameraTarget[2]);
    }
    // Comes last so that it overrides the views above. The eye stands behind the golfer as seen
    // from the ball, and the field of view widens with time: 80 degrees at 400 steps.
    if (BallLostSteps > 300) {
        const float* g = GolferPosition;
        const float a = Heading(g[0], g[2], b[0], b[2]);
        Shoot_Angle = a;
        Set(CameraEye, g[0] + 8 * SinDeg(a), g[1] + 10, g[2] + 8 * CosDeg(a));
        Set(CameraTarget, b[0], b[1] + 3, b[2]);
        CameraFov = 60 + 0.05f * BallLostSteps;
    }
}

void TitleCard() {
    // w runs from 0 to 1: an AnimAngle of -90 aims at the hole, 90 at the tee.
    const float w = (SinDeg(AnimAngle) + 1) / 2;
    for (int k = 0; k < 3; k++) CameraGoalTarget[k] = w * TeePosition[k] + (1 - w) * HolePosition[k];
    CameraGoalTarget[1] += 5;
    const float b = 45 * CosDeg(AnimAngle) + (OrbitAngle + 90);
    const float* t = CameraGoalTarget;
    Set(CameraGoalEye, t[0] + 50 * SinDeg(b), t[1] + 30, t[2] + 50 * CosDeg(b));
    CameraGoalFov = 60;
    if (Current_theme != 4) BlurAlphaGoal = 0.45f;
}

void Aiming(const float* b) {
    // Already past the 50-frame wait, so a stroke from within 15 units gets the near-hole view on
    // its first rolling frame.
    NearHoleFrames = 51;
    const float p = strokeforce, h = Shoot_Angle;
    const float d = 16 + 0.05f * p, r = 10 + 0.1f * p;
    if (FreeCamera == 0) {
        if (BallHoleDistance > 20) {
            Set(CameraGoalTarget, b[0] + r * SinDeg(h + 180), b[1] + 1.5f, b[2] - r * CosDeg(h + 180));
            Set(CameraGoalEye, b[0] + d * SinDeg(h), b[1] + 13 + 0.045f * p, b[2] - d * CosDeg(h));
            CameraGoalFov = 50;
        } else {
            Set(CameraGoalTarget, b[0] + r * SinDeg(h + 180), b[1] + 2, b[2] - r * CosDeg(h + 180));
            Set(CameraGoalEye, b[0] + d * SinDeg(h), b[1] + 8, b[2] - d * CosDeg(h));
            CameraGoalFov = 40;
        }
        // A wall between the ball and the eye pulls the eye in.
        const float from[3] = {b[0], b[1] + 3, b[2]};
        const float to[3] = {CameraGoalEye[0], CameraGoalEye[1], CameraGoalEye[2]};
        const float t = FrameCameraRayCast(from, to);
        // Exactly 2 means no hit, and hits at 0.3 or nearer are ignored. With t 0.5 and force 100
        // the eye moves in from 21 to 9.45 units and rises to 28 above the ball.
        if (t != 2.0f && t > 0.3f) {
            Set(CameraGoalEye, b[0] + 0.9f * t * d * SinDeg(h), b[1] + 13 + 0.05f * p * (5 - 4 * t),
                b[2] - 0.9f * t * d * CosDeg(h));
            Set(CameraGoalTarget, b[0] + t * r * SinDeg(h + 180), b[1] + 1.5f, b[2] - t * r * CosDeg(h + 180));
        }
    } else if (FreeCamera == 1) {
        strokeforce = 0;
        float m[3];
        for (int k = 0; k < 3; k++) m[k] = (TeePosition[k] + HolePosition[k]) / 2;
        if (Current_theme == 4 && CurrentHOLE == 15) {
            m[1] += 15;
            m[2] += 5;
        }
        // A larger q raises the eye and brings it closer: 100 puts it 110 out and 100 up, aimed 50
        // below the middle.
        const float a = FreeCamYaw, q = FreeCamPitch, k = 160 - 0.5f * q;
        Set(CameraGoalEye, m[0] + k * SinDeg(a), m[1] + q, m[2] + k * CosDeg(a));
        Set(CameraGoalTarget, m[0], m[1] - 0.5f * q, m[2]);
        CameraGoalFov = 60;
    }
}

void Celebration() {
    const float* g = GolferPosition;
    const float a = Shoot_Angle - 100;
    Set(CameraEye, g[0] + 10 * SinDeg(a), g[1] + 6, g[2] + 10 * CosDeg(a));
    Set(CameraTarget, g[0], g[1] + 3, g[2]);
    CameraFov = 60;
}

}  // namespace

void UpdateFrameCamera() {
    const float b[3] = {BallPosition[0], BallPosition[1], BallPosition[2]};
    switch (PlayState) {
        case 0: RollingBall(b); break;
        case -1: TitleCard(); break;
        case 1: Aiming(b); break;
        case 3: Celebration(); break;
        default: break;
    }
    // Runs after the switch, so on course 5 it replaces the title card's 0.45 with 0.5.
    if (gamedetails > 1) {
        if (Current_theme == 4) BlurAlphaGoal = -1;
        if (Current_theme == 5) BlurAlphaGoal = 0.5f;
    }
}
