// A scripted player for whole courses through the game loop without a
// display. It plays as a sensible player would: it follows the hole's way
// from the tee to the cup (written beside each hole by the data generator),
// aims at the cup when the ball can roll straight into it, else at the
// farthest point of the way it can roll to along a free line, and picks its
// power from the distance to that point and the climb to it. Every shot is
// aimed afresh from where the ball lies, and the power per distance is learnt
// from the shots it has played. In the star game it first takes the stars,
// through as many of them as one free line passes, and keeps away from the
// covered cup until the last one has gone.
#ifndef ZIBRO_TESTS_GAME_COURSESHOOTER_H
#define ZIBRO_TESTS_GAME_COURSESHOOTER_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlayFixture.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/StarsAndHoles.h"

namespace shooter {

// True when the engine stops a falling sphere on a box: until contacts and
// the solver are in, bodies pass through each other and these tests wait.
inline bool EngineCollides() {
    DynWorld* w = DynCreate(nullptr, nullptr);
    DynCollision* box = DynCreateBox(w, 10, 1, 10, nullptr);
    DynCollision* ball = DynCreateSphere(w, 0.3f, 0.3f, 0.3f, nullptr);
    DynBody* floor = DynCreateBody(w, box);
    DynBody* b = DynCreateBody(w, ball);
    DynBodySetMassMatrix(b, 1, 0.01f, 0.01f, 0.01f);
    DynBodySetForceAndTorqueCallback(b, [](const DynBody* body) {
        const float g[3] = {0, -25.8f, 0};
        DynBodySetForce(body, g);
    });
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
    DynBodySetMatrix(b, m);
    for (int i = 0; i < 120; i++) DynUpdate(w, 1.0f / 60);
    float out[16];
    DynBodyGetMatrix(b, out);
    DynReleaseCollision(w, box);
    DynReleaseCollision(w, ball);
    (void)floor;
    DynDestroy(w);
    return out[13] > 0.5f - 0.1f && out[13] < 1.0f;
}

}  // namespace shooter

#define REQUIRE_COLLIDING_ENGINE()  \
    if (!shooter::EngineCollides()) \
    GTEST_SKIP() << "the physics engine does not stop a ball on a box yet (contacts and solver)"

namespace shooter {

inline float GroundDistance(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// A hit fraction of a segment against the course, 2 when it meets nothing.
inline float Cast(const float* p0, const float* p1, int* attribute = nullptr) {
    float normal[3];
    int a = 0;
    const float t = DynCollisionRayCast(HoleCollision, p0, p1, normal, &a);
    if (attribute) *attribute = a;
    return t;
}

inline bool Hits(float t) { return t >= 0 && t <= 1; }

// Free length of a straight roll from the ball along the ground direction
// (dx, dz), up to `length`: rays just above the ground and at the ball's
// middle.
inline float FreeRoll(float dx, float dz, float length) {
    float best = length;
    for (float lift : {-0.15f, 0.1f}) {
        const float p0[3] = {BallPosition[0], BallPosition[1] + lift, BallPosition[2]};
        const float p1[3] = {p0[0] + dx * length, p0[1], p0[2] + dz * length};
        const float t = Cast(p0, p1);
        if (Hits(t)) best = std::min(best, t * length);
    }
    return best;
}

// The ground under (x, z) near the height `near`: false over the sea or the
// lava; `playing` says whether it is a playing surface (not the top of a rim
// or a wall).
inline bool GroundAt(float x, float z, float near, float* y, bool* playing = nullptr) {
    const float p0[3] = {x, near + 3, z}, p1[3] = {x, near - 6, z};
    int attribute = 0;
    const float t = Cast(p0, p1, &attribute);
    if (!Hits(t) || attribute == kFaceLava) return false;
    if (playing) *playing = attribute != kFaceBorder && attribute != kFaceWall;
    *y = p0[1] + (p1[1] - p0[1]) * t;
    return true;
}

// The way from the tee to the cup, in world units.
struct HolePath {
    std::vector<std::array<float, 3>> points;
    std::vector<float> at;  // length of the way up to each point

    bool Load(int theme, int hole) {
        points.clear();
        at.clear();
        char name[96];
        std::snprintf(name, sizeof name, "./data/objects/theme%d/hole%d.path", theme, hole);
        FILE* f = std::fopen(name, "r");
        if (!f) return false;
        char line[256];
        float x, y, z;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "p %f %f %f", &x, &y, &z) == 3) points.push_back({0.25f * x, 0.25f * y, 0.25f * z});
        std::fclose(f);
        float total = 0;
        for (size_t i = 0; i < points.size(); i++) {
            if (i > 0) total += std::hypot(points[i][0] - points[i - 1][0], points[i][2] - points[i - 1][2]);
            at.push_back(total);
        }
        return points.size() >= 2;
    }
    float Length() const { return at.back(); }
    // How far along the way the point nearest to (x, z) lies, and how far
    // (x, z) is from it.
    float Along(float x, float z, float* off = nullptr) const {
        float best = 1e9f, where = 0;
        for (size_t i = 0; i + 1 < points.size(); i++) {
            const float ax = points[i][0], az = points[i][2];
            const float ex = points[i + 1][0] - ax, ez = points[i + 1][2] - az;
            const float l2 = ex * ex + ez * ez;
            const float t = l2 > 0 ? std::clamp(((x - ax) * ex + (z - az) * ez) / l2, 0.0f, 1.0f) : 0;
            const float d = std::hypot(x - ax - t * ex, z - az - t * ez);
            if (d <= best + 0.01f) {
                best = d;
                where = at[i] + t * (at[i + 1] - at[i]);
            }
        }
        if (off) *off = best;
        return where;
    }
    void Point(float s, float* out) const {
        size_t i = 0;
        while (i + 2 < points.size() && at[i + 1] < s) i++;
        const float span = at[i + 1] - at[i];
        const float t = span > 0 ? std::clamp((s - at[i]) / span, 0.0f, 1.0f) : 0;
        for (int k = 0; k < 3; k++) out[k] = points[i][k] + t * (points[i + 1][k] - points[i][k]);
    }
};

// How far a ball can roll from `from` toward (tx, tz) before it meets a wall,
// leaves the ground or reaches lava: the line is followed over the ground in
// short steps, a ball's width wide. Also gives the ground height at the end.
inline float ClearRoll(const float* from, float tx, float tz, float* endY = nullptr) {
    const float length = std::hypot(tx - from[0], tz - from[2]);
    if (length < 1e-3f) return 0;
    const float dx = (tx - from[0]) / length, dz = (tz - from[2]) / length;
    constexpr float kStep = 0.75f, kLift = 0.45f, kSide = 0.3f;
    float prev[3] = {from[0], from[1] - BallRadius, from[2]};
    for (float s = kStep;; s += kStep) {
        const float d = std::min(s, length);
        const float q[3] = {from[0] + dx * d, 0, from[2] + dz * d};
        float y;
        // A ball climbs no step, but may drop off one (from a rim it was
        // thrown onto).
        if (!GroundAt(q[0], q[2], prev[1], &y) || y - prev[1] > 0.6f || y - prev[1] < -1.5f) return d - kStep;
        for (float side : {-kSide, 0.0f, kSide}) {
            const float p0[3] = {prev[0] - dz * side, prev[1] + kLift, prev[2] + dx * side};
            const float p1[3] = {q[0] - dz * side, y + kLift, q[2] + dx * side};
            const float t = Cast(p0, p1);
            if (Hits(t)) return d - kStep + t * kStep;
        }
        prev[0] = q[0];
        prev[1] = y;
        prev[2] = q[2];
        if (endY) *endY = y;
        if (d >= length) return length;
    }
}

struct Shooter {
    HolePath path;
    int pathHole = -1, pathTheme = -1;
    // Roll on level ground for a power P: the ball is braked mostly in
    // proportion to its speed, so the roll grows about as P, a little more
    // for hard shots; the scale of that curve is learnt from free rolls. And
    // the level roll a climb of one unit costs.
    static constexpr double kLinear = 1.75, kSquare = 0.05;
    double scale = 1;
    int learnt = 0;
    static constexpr float kClimb = 6;
    // No one aims at a point of the way farther than this in one shot.
    static constexpr float kFarthestAim = 45;
    double Roll(double power) const { return scale * (kLinear * power + kSquare * power * power); }
    double PowerFor(double roll) const {
        const double r = roll / scale;
        return (std::sqrt(kLinear * kLinear + 4 * kSquare * r) - kLinear) / (2 * kSquare);
    }
    float shotFrom[3] = {0, 0, 0};
    float shotPower = 0;
    float shotAngle = 0;
    bool shot = false;    // a shot left and has not been judged yet
    float aimLength = 0;  // free line toward the aim point
    float aimY = 0;       // ground height at the aim point
    int stuck = 0;        // shots in a row that left the ball about where it was
    int lost = 0;         // shots in a row that lost the ball
    bool verbose = std::getenv("ZIBRO_SHOOTER_TRACE") != nullptr;

    // The point of the way nearest to `goal` (how far along it) that a free
    // line from the ball reaches, searched from the goal back toward the
    // ball; false when none does.
    bool ClearPointToward(float goal, float* target, float* endY) const {
        const float here = path.Along(BallPosition[0], BallPosition[2]);
        const float step = goal > here ? -0.5f : 0.5f;
        for (float s = goal; step < 0 ? s > here + 1 : s < here - 1; s += step) {
            float p[3], y = 0;
            path.Point(s, p);
            const float d = GroundDistance(BallPosition, p);
            if (d < 1.5f) break;
            if (d > kFarthestAim) continue;
            if (ClearRoll(BallPosition, p[0], p[2], &y) >= d - 0.05f) {
                for (int k = 0; k < 3; k++) target[k] = p[k];
                *endY = y;
                return true;
            }
        }
        return false;
    }

    // The star game while stars remain: a waiting star on a free line (the
    // line that passes the most of them, then the nearest), else the way
    // toward the star nearest along it; while touched stars still rise away,
    // the way short of the covered cup, which throws a ball back to the tee.
    bool AimAtStars(float* target, float* roll, float* endY) const {
        if (GameType != 2 || Star_count <= 0) return false;
        constexpr float kPass = 1.8f;
        int bestCount = 0;
        float bestDistance = 1e9f;
        for (int i = 0; i < kMaxStars; i++) {
            if (Star_a[i] != 1) continue;
            const float star[3] = {Star_x[i], Star_y[i], Star_z[i]};
            const float d = GroundDistance(BallPosition, star);
            float y = BallPosition[1] - BallRadius;
            if (d > kFarthestAim || (d > 0.5f && ClearRoll(BallPosition, star[0], star[2], &y) < d - 0.05f)) continue;
            int count = 0;
            for (int j = 0; j < kMaxStars; j++) {
                if (Star_a[j] != 1) continue;
                const float ex = star[0] - BallPosition[0], ez = star[2] - BallPosition[2];
                const float l2 = std::max(ex * ex + ez * ez, 1e-6f);
                const float t = std::clamp(
                    ((Star_x[j] - BallPosition[0]) * ex + (Star_z[j] - BallPosition[2]) * ez) / l2, 0.0f, 1.0f);
                if (std::hypot(Star_x[j] - BallPosition[0] - t * ex, Star_z[j] - BallPosition[2] - t * ez) < kPass)
                    count++;
            }
            if (count > bestCount || (count == bestCount && d < bestDistance)) {
                bestCount = count;
                bestDistance = d;
                target[0] = star[0];
                target[1] = star[1];
                target[2] = star[2];
                *endY = y;
            }
        }
        if (bestCount > 0) {
            *roll = bestDistance + 1.5f;  // through the star, not just up to it
            return true;
        }
        const float here = path.Along(BallPosition[0], BallPosition[2]);
        float goal = path.Length() - 8;
        float nearest = 1e9f;
        for (int i = 0; i < kMaxStars; i++) {
            if (Star_a[i] != 1) continue;
            const float along = path.Along(Star_x[i], Star_z[i]);
            if (std::fabs(along - here) < nearest) {
                nearest = std::fabs(along - here);
                goal = along;
            }
        }
        if (ClearPointToward(goal, target, endY)) {
            *roll = GroundDistance(BallPosition, target);
            return true;
        }
        // Nothing of the way in sight: the free direction that ends nearest
        // to the goal along it, onto playing ground.
        float gain = -1e9f;
        *roll = 2;
        for (int k = 0; k < 72; k++) {
            const float a = static_cast<float>(k) * 5.0f;
            const float ux = CosDeg(a), uz = SinDeg(a);
            const float free = ClearRoll(BallPosition, BallPosition[0] + ux * 40, BallPosition[2] + uz * 40) - 0.6f;
            for (float s = 1.0f; s <= free; s += 1.0f) {
                float off, y;
                bool playing = false;
                if (!GroundAt(BallPosition[0] + ux * s, BallPosition[2] + uz * s, BallPosition[1], &y, &playing) ||
                    !playing)
                    continue;
                const float along = path.Along(BallPosition[0] + ux * s, BallPosition[2] + uz * s, &off);
                if (-std::fabs(along - goal) - off > gain) {
                    gain = -std::fabs(along - goal) - off;
                    target[0] = BallPosition[0] + ux * s;
                    target[2] = BallPosition[2] + uz * s;
                    *roll = s;
                    *endY = y;
                }
            }
        }
        return true;
    }

    void Aim() {
        if (pathHole != CurrentHOLE || pathTheme != Current_theme) {
            if (!path.Load(Current_theme, CurrentHOLE)) {
                ADD_FAILURE() << "no way written for course " << Current_theme << " hole " << CurrentHOLE;
                path.points = {{TeePosition[0], TeePosition[1], TeePosition[2]},
                               {HolePosition[0], HolePosition[1], HolePosition[2]}};
                path.at = {0, GroundDistance(TeePosition, HolePosition)};
            }
            pathHole = CurrentHOLE;
            pathTheme = Current_theme;
            shot = false;
            stuck = lost = 0;
        }
        float target[3] = {HolePosition[0], HolePosition[1], HolePosition[2]};
        float roll;
        float endY = BallPosition[1] - BallRadius;
        const float toCup = GroundDistance(BallPosition, HolePosition);
        if (AimAtStars(target, &roll, &endY)) {
            // the stars first
        } else if (ClearRoll(BallPosition, HolePosition[0], HolePosition[2]) >= toCup - 0.05f) {
            // Straight at the cup, firm enough to reach it and drop in.
            endY = HolePosition[1];
            roll = toCup + 0.5f;
        } else {
            // The farthest point of the way that a free line reaches.
            const float here = path.Along(BallPosition[0], BallPosition[2]);
            float best = -1;
            for (float s = path.Length(); s > here + 1; s -= 0.5f) {
                float p[3], y = 0;
                path.Point(s, p);
                const float d = GroundDistance(BallPosition, p);
                if (d < 1.5f) break;
                if (d > kFarthestAim) continue;
                if (ClearRoll(BallPosition, p[0], p[2], &y) >= d - 0.05f) {
                    for (int k = 0; k < 3; k++) target[k] = p[k];
                    endY = y;
                    best = s;
                    break;
                }
            }
            if (best >= 0) {
                roll = GroundDistance(BallPosition, target);
            } else {
                // No point of the way in sight (the ball lies off it, behind
                // a post, or on a rim): the free direction that gets farthest
                // along it, onto playing ground.
                float gain = -1e9f;
                roll = 2;
                for (int k = 0; k < 72; k++) {
                    const float a = static_cast<float>(k) * 5.0f;
                    const float ux = CosDeg(a), uz = SinDeg(a);
                    const float free =
                        ClearRoll(BallPosition, BallPosition[0] + ux * 40, BallPosition[2] + uz * 40) - 0.6f;
                    for (float s = 1.0f; s <= free; s += 1.0f) {
                        float off, y;
                        bool playing = false;
                        if (!GroundAt(BallPosition[0] + ux * s, BallPosition[2] + uz * s, BallPosition[1], &y,
                                      &playing) ||
                            !playing)
                            continue;
                        const float along = path.Along(BallPosition[0] + ux * s, BallPosition[2] + uz * s, &off);
                        if (along - off > gain) {
                            gain = along - off;
                            target[0] = BallPosition[0] + ux * s;
                            target[2] = BallPosition[2] + uz * s;
                            roll = s;
                        }
                    }
                }
                float y;
                if (GroundAt(target[0], target[2], BallPosition[1], &y)) endY = y;
            }
        }
        const float dx = target[0] - BallPosition[0], dz = target[2] - BallPosition[2];
        Shoot_Angle = static_cast<float>(std::atan2(dz, dx) * kRadToDeg) - 90;
        aimLength = roll;
        aimY = endY;
        // The climb to the aim point costs level roll; a slope the ball
        // failed to climb asks for more each time, and a ball lost from here
        // went too far: softer, and a little aside, each time.
        const float climb = std::max(-0.5f * roll, kClimb * (endY - (BallPosition[1] - BallRadius)));
        const float level = std::max(1.0f, roll + climb);
        const float boost = std::pow(1.5f, static_cast<float>(std::min(stuck, 6))) *
                            std::pow(0.8f, static_cast<float>(std::min(lost, 8)));
        Shoot_Angle += static_cast<float>(lost % 5 - 2) * 3.0f;
        strokeforce = std::min(100.0f, std::max(1.0f, boost * static_cast<float>(PowerFor(level))));
        shotPower = strokeforce;
        shotAngle = Shoot_Angle;
        shot = true;
        for (int k = 0; k < 3; k++) shotFrom[k] = BallPosition[k];
        if (verbose)
            std::printf("shoot %d/%d p%d from (%.1f %.1f %.1f) cup %.1f aim %.1f climb %.1f power %.1f scale %.3f\n",
                        Current_theme, CurrentHOLE, CurrentPlayer, BallPosition[0], BallPosition[1], BallPosition[2],
                        toCup, roll, endY - (BallPosition[1] - BallRadius), shotPower, scale);
    }
    // The ball stopped where `rest` says: learn from a shot that ran free.
    void Learn(const float* rest) {
        if (!shot) return;  // the ball settled on a new tee
        shot = false;
        const float rolled = GroundDistance(shotFrom, rest);
        stuck = rolled < 1.5f && GroundDistance(rest, HolePosition) > 1 ? stuck + 1 : 0;
        // Only a ball that stayed on its line ran free: one turned aside met
        // something on the way.
        const float a = (shotAngle + 90) * static_cast<float>(kDegToRad);
        const float aside = std::fabs((rest[0] - shotFrom[0]) * std::sin(a) - (rest[2] - shotFrom[2]) * std::cos(a));
        if (verbose)
            std::printf("  rest rolled %.2f of %.2f aside %.2f cup %.2f\n", rolled, aimLength, aside,
                        GroundDistance(rest, HolePosition));
        if (rolled < 0.5f || rolled > aimLength + 1.5f || stuck > 0 || aside > 0.1f * rolled + 0.3f) return;
        const float level = rolled + kClimb * (rest[1] - shotFrom[1]);
        if (level < 0.5f) return;
        const double c = level / (kLinear * shotPower + kSquare * shotPower * shotPower);
        scale = learnt == 0 ? c : 0.7 * scale + 0.3 * c;
        // A shot slowed by wind or a moving element is no lesson about the
        // ground: keep the figure within what a plain green gives.
        scale = std::min(1.6, std::max(0.6, scale));
        learnt++;
    }
};

inline SDL_Event Button(Uint8 type) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    return e;
}

// Drives the game loop headless until `stop` says so or the frame budget
// runs out; returns the frames run.
struct Driver {
    Shooter shooter;
    double now = 1000;
    int frames = 0;
    int turnChanges = 0;
    int lastPlayer = 0;
    bool lostBall = false;
    int lastState = 0;
    int shots[kMaxPlayers + 1][19] = {};  // shots seen leaving the tee or the ball, per player and hole
    int stars[kMaxPlayers + 1][19] = {};  // stars seen touched, per player and hole
    bool podium = false;
    float lowest = 100;
    int rollFrames = 0;

    template <class Stop>
    bool Run(Stop stop, int budget) {
        for (; frames < budget; frames++) {
            if (stop()) return true;
            if (PlayState == kPlayRolling && BallPosition[1] < -7) lostBall = true;
            if (PlayState == kPlayRolling) {
                lowest = std::min(lowest, BallPosition[1]);
                rollFrames++;
            }
            // The end of a turn may pass within one frame: the shooter's ball
            // then already lies in its player's resting place.
            if (lastState == kPlayRolling && (PlayState == kPlayEndOfTurn || PlayState == kPlayAiming)) {
                // A ball lost in the sea teaches nothing about the ground.
                if (shooter.verbose)
                    std::printf("  rolled %d frames, lowest %.2f, lost %d, at (%.1f %.1f %.1f)\n", rollFrames, lowest,
                                lostBall, BallPosition[0], BallPosition[1], BallPosition[2]);
                rollFrames = 0;
                lowest = 100;
                if (lostBall) {
                    shooter.lost++;
                } else {
                    shooter.lost = 0;
                    shooter.Learn(PlayState == kPlayEndOfTurn ? BallPosition : Player_PREV[lastPlayer]);
                }
                lostBall = false;
            }
            // The next shot is aimed only once the last one is judged: a turn
            // that ended within one frame leaves the ball where the next shot
            // starts, and aiming first would take the rest for the start and
            // judge a full roll as none (a stuck ball: ever harder shots).
            std::vector<SDL_Event> events;
            if (MouseButtonDown != 0) events.push_back(Button(SDL_MOUSEBUTTONUP));
            const bool click = Pause == 2 || (GameState == kStatePlaying && Pause == 0 &&
                                              (PlayState == kPlayTitleCard || PlayState == kPlayCelebration ||
                                               PlayState == kPlayGameOver || PlayState == kPlayPodium));
            if (GameState == kStatePlaying && Pause == 0 && PlayState == kPlayAiming && MouseButtonDown == 0) {
                shooter.Aim();
                events.push_back(Button(SDL_MOUSEBUTTONDOWN));
            } else if (click && MouseButtonDown == 0) {
                events.push_back(Button(SDL_MOUSEBUTTONDOWN));
            }
            if (CurrentPlayer != lastPlayer) turnChanges++;
            lastPlayer = CurrentPlayer;
            lastState = PlayState;
            now += 1.0 / 60;
            const int player = CurrentPlayer, before = PlayState;
            float waiting[kMaxStars];
            std::copy(std::begin(Star_a), std::end(Star_a), waiting);
            RunHeadlessFrame(now, events.data(), static_cast<int>(events.size()));
            if (before == kPlayAiming && PlayState == kPlayRolling) shots[player][CurrentHOLE]++;
            for (int i = 0; i < kMaxStars; i++)
                if (waiting[i] == 1 && Star_a[i] > 1) stars[player][CurrentHOLE]++;
            if (PlayState == kPlayPodium) podium = true;
        }
        return stop();
    }
};

// Two players, alice and bob, start a game (stroke play unless said) on
// `course` from the menu, with the game's random numbers seeded by `seed`.
inline void StartCourse(int course, unsigned seed, int gameType = 1) {
    ResetPlayGlobals();
    std::srand(seed);
    Player_Active[2] = 1;
    std::snprintf(Player_Name[1], kPlayerNameSize, "alice");
    std::snprintf(Player_Name[2], kPlayerNameSize, "bob");
    Current_theme = course;
    GameType = gameType;
    CurrentHOLE = 1;
    FramesPerSecond = 60;
    GameState = kStateStartGame;  // as the menu starts a game
    ResetLogicClock(1000);
}

}  // namespace shooter

#endif
