// Play within a hole over a scripted ball: the test puts the ball where it
// wants it between logic steps, as the frame would after reading the body.
#include <cmath>
#include <vector>

#include "PlayFixture.h"
#include "game/Maths.h"
#include "game/Scores.h"

namespace {

class PlayTest : public PlayFixture {};

// Counts the lines that begin with the prefix by searching for it right after a newline, so a
// match at the very start of the text, with no newline before it, does not count. Empty text gives
// 0.
int CountLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    size_t at = 0;
    while ((at = text.find("\n" + prefix, at)) != std::string::npos) {
        n++;
        // Steps past the newline just matched; without this the next search would find the same
        // place for ever.
        at++;
    }
    return n;
}

}  // namespace

// The limit is strict: 0.5 leaves the player aiming by click or space alike, while 0.51 shoots.
TEST_F(PlayTest, AShotNeedsMoreThanHalfAPowerPoint) {
    struct Case {
        float power;
        bool click;  // else the space bar
        int type;
        bool shoots;
    };
    const Case cases[] = {
        {0.5f, true, 1, false}, {0.5f, false, 1, false}, {0.51f, true, 1, true},
        {40, false, 1, true},   {40, true, 3, true},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so the stroke counts and play state of the case before must
        // be cleared here.
        ResetPlayGlobals();
        GameType = c.type;
        Player_Strikes_Left[1] = 3;
        Shoot_Angle = 30;
        strokeforce = c.power;
        if (c.click)
            MouseClicked = 1;
        else
            LastKey = ' ';
        Step();
        const std::string what = std::to_string(c.power) + (c.click ? " click" : " space");
        if (!c.shoots) {
            EXPECT_EQ(PlayState, kPlayAiming) << what;
            EXPECT_EQ(Player_Strikes[1], 0) << what;
            // A refused shot keeps its power, whereas a real one resets it to 0.
            EXPECT_FLOAT_EQ(strokeforce, c.power) << what;
            continue;
        }
        EXPECT_EQ(PlayState, kPlayRolling) << what;
        EXPECT_EQ(Player_Strikes[1], 1) << what;
        EXPECT_EQ(Player_Played[1], 1) << what;
        EXPECT_EQ(strokeforce, 0) << what;
        // Game type 3 spends a stroke of the allowance, 3 to 2; type 1 leaves it alone.
        EXPECT_EQ(Player_Strikes_Left[1], c.type == 3 ? 2 : 3) << what;
        EXPECT_EQ(BallMoving, 1);
        float v[3];
        DynBodyGetVelocity(BallBody, v);
        // The shot leaves at the aim plus 90 degrees, here 30 + 90 = 120. At power 40 the ground
        // speed is 0.85 * 40 = 34, so x gets 34 * cos 120 = -17 and z about 29.4, with a lift of
        // 0.05 * 40 = 2. The step runs no physics, so the velocity is still exactly as set.
        EXPECT_NEAR(v[0], 0.85f * c.power * CosDeg(120), 1e-4) << what;
        EXPECT_NEAR(v[1], 0.05f * c.power, 1e-4) << what;
        EXPECT_NEAR(v[2], 0.85f * c.power * SinDeg(120), 1e-4) << what;
    }
}

TEST_F(PlayTest, ABallAtRestWithinHalfAUnitOfTheCupIsIn) {
    struct Case {
        float distance;
        int next;
    };
    for (const Case c : {Case{0.49f, kPlayHoleIn}, Case{0.5f, kPlayEndOfTurn}, Case{3, kPlayEndOfTurn}}) {
        ResetPlayGlobals();
        JustShot();
        // The cup stands at x 20, so 0.49 puts the ball at 19.51, which is in, and 0.5 puts it at
        // 19.5, which is just out.
        BallAt(20 - c.distance, 0);
        int steps = 0;
        // The bound of 100 lets the test fail rather than hang if the ball is never judged at
        // rest.
        while (PlayState == kPlayRolling && steps < 100) {
            Step();
            steps++;
        }
        EXPECT_EQ(PlayState, c.next) << c.distance;
        // Two test windows of 11 steps: the first still sees the shot's travel.
        EXPECT_EQ(steps, 22) << c.distance;
    }
}

TEST_F(PlayTest, ABallRollingOverTheCupIsNotIn) {
    JustShot();
    // Moves the ball 0.1 a step from x 15 to 25, exactly over the cup around i = 50. Being near
    // the cup must not count while the ball still travels.
    for (int i = 0; i <= 100; i++) {
        BallAt(15 + 0.1f * static_cast<float>(i), 0);
        Step();
        ASSERT_EQ(PlayState, kPlayRolling) << "at x " << BallPosition[0];
    }
    while (PlayState == kPlayRolling) Step();
    EXPECT_EQ(PlayState, kPlayEndOfTurn);
    // The stop and the change of turn take separate steps: the first ends in kPlayEndOfTurn, the
    // next stores the position and returns to aiming.
    Step();
    EXPECT_EQ(PlayState, kPlayAiming);
    EXPECT_FLOAT_EQ(Player_PREV[1][0], 25) << "the turn keeps where the ball stopped";
}

TEST_F(PlayTest, TurnsPassToTheNextActivePlayerWhoIsNotDone) {
    struct Case {
        std::vector<int> active, done;
        int current, next, pause;
    };
    const Case cases[] = {
        {{1}, {}, 1, 1, 0},  // alone: always player 1
        {{1, 2, 3, 4}, {}, 1, 2, 0},
        {{1, 2, 3, 4}, {}, 4, 1, 0},  // cyclic
        {{1, 3}, {}, 1, 3, 0},        // an inactive player never gets a turn
        {{1, 3, 4}, {4}, 3, 1, 0},    // nor does one who finished the hole
        {{2, 4}, {}, 4, 2, 0},
        {{1, 2}, {1, 2}, 1, 3, 2},  // nobody left: the search stops on its last look; the hole is over
    };
    for (const Case& c : cases) {
        ResetPlayGlobals();
        // The reset makes player 1 active; clearing that lets the case's own list decide, as in
        // the case with players 2 and 4.
        Player_Active[1] = 0;
        for (int p : c.active) Player_Active[p] = 1;
        for (int p : c.done) Player_Done[p] = 1;
        CurrentPlayer = c.current;
        PlayState = kPlayEndOfTurn;
        Step();
        EXPECT_EQ(CurrentPlayer, c.next) << c.current;
        EXPECT_EQ(Pause, c.pause) << c.current;
        EXPECT_EQ(PlayState, kPlayAiming);
    }
}

TEST_F(PlayTest, TheNextBallLiesOnTheTeeOrWhereItStoppedAimedNearTheCup) {
    // Player 2 has not played yet, so the turn starts from the tee and not from a stored position.
    Player_Active[2] = 1;
    PlayState = kPlayEndOfTurn;
    Step();
    ASSERT_EQ(CurrentPlayer, 2);
    EXPECT_FLOAT_EQ(BallPosition[1], TeePosition[1] + BallRadius + 0.05f) << "raised over the tee";
    EXPECT_FLOAT_EQ(Shoot_Angle, 180 - TeeAngle);

    // The played mark is what selects the stored position over the tee for this player.
    Player_Played[1] = 1;
    SetVector3(Player_PREV[1], 10, 0, 0);
    PlayState = kPlayEndOfTurn;
    Step();
    ASSERT_EQ(CurrentPlayer, 1);
    EXPECT_FLOAT_EQ(BallPosition[0], 10);
    // Straight at the cup is -90 (a shot along +x); the aim is turned 7 to 11 degrees aside.
    const float off = std::fabs(Shoot_Angle + 90);
    // The aim may be off to either side: -81 and -99 both give 9 and pass.
    EXPECT_GE(off, 7 - 1e-3);
    EXPECT_LE(off, 11 + 1e-3);
    float m[16];
    DynBodyGetMatrix(BallBody, m);
    EXPECT_FLOAT_EQ(m[12], 10) << "the body goes with the ball";
}

TEST_F(PlayTest, TheStrokeAllowanceRunsOutAndComesBackOnAHoleIn) {
    GameType = 3;
    Current_theme = 5;
    Player_Strikes_Left[1] = 3;
    for (int shot = 1; shot <= 3; shot++) {
        ASSERT_EQ(PlayState, kPlayAiming) << shot;
        strokeforce = 10;
        MouseClicked = 1;
        Step();
        // Released so that the click belongs to this one shot and cannot carry over into the next
        // round.
        MouseClicked = 0;
        ASSERT_EQ(PlayState, kPlayRolling);
        // About 15.8 from the cup, so each of the three shots counts as a miss once the ball is
        // judged at rest.
        BallAt(5, 5);
        int guard = 0;
        while (PlayState != kPlayAiming && guard++ < 100) Step();
    }
    EXPECT_EQ(Player_Strikes[1], 3);
    EXPECT_EQ(Player_Strikes_Left[1], 0);
    EXPECT_EQ(Player_Done[1], 1) << "three misses with three strokes: done for the hole";
    EXPECT_EQ(Pause, 2);

    ResetPlayGlobals();
    GameType = 3;
    Player_Strikes[1] = 1;
    Player_Strikes_Left[1] = 4;
    PlayState = kPlayHoleIn;
    Step();
    EXPECT_EQ(Player_Strikes_Left[1], 7) << "a hole-in gives three strokes back";
}

TEST_F(PlayTest, AHoleInIsCelebratedAndScoredWhenTheCelebrationEnds) {
    CurrentHOLE = 4;
    Player_Strikes[1] = 2;
    PlayState = kPlayHoleIn;
    Step();
    EXPECT_EQ(PlayState, kPlayCelebration);
    // The golfer is moved beside the cup, 1.5 along z, for the celebration.
    EXPECT_FLOAT_EQ(GolferPosition[2], HolePosition[2] + 1.5f);
    Steps(10);
    EXPECT_EQ(ScoreTable[1][4], kStrokeCap) << "not scored during the celebration";
    // The held button cuts the celebration short, and the score is entered in that same step.
    MouseButtonDown = 1;
    Step();
    EXPECT_EQ(PlayState, kPlayEndOfTurn);
    EXPECT_EQ(Player_Done[1], 1);
    EXPECT_EQ(ScoreTable[1][4], 2);

    ResetPlayGlobals();
    PlayState = kPlayHoleIn;
    Player_Strikes[1] = 5;
    Step();
    int steps = 0;
    while (PlayState == kPlayCelebration) {
        Step();
        steps++;
    }
    // The step that entered the celebration is not counted among these.
    EXPECT_EQ(steps, 951) << "without a click the celebration ends by itself";
    EXPECT_EQ(ScoreTable[1][1], 5);
}

TEST_F(PlayTest, ALostBallComesBackWhereThePlayerLastShotFrom) {
    SetVector3(Player_PREV[1], 5, 1, 5);
    Player_Strikes[1] = 2;
    JustShot();
    // The third argument is the height: the ball is put at x 30, z 30, 8 below the ground.
    BallAt(30, 30, -8);
    for (int i = 1; i <= 800; i++) {
        // Esc is pressed in the middle of the count to show that it does not pause.
        if (i == 50) LastKey = 27;
        Step();
        ASSERT_EQ(PlayState, kPlayRolling) << i;
    }
    EXPECT_EQ(Pause, 0) << "no in-game menu while a lost ball is counted";
    EXPECT_EQ(BallLostSteps, 800);
    // Step 801 passes the limit of 800, ends the turn and puts the ball back.
    Step();
    EXPECT_EQ(PlayState, kPlayEndOfTurn);
    EXPECT_EQ(BallLostSteps, 0);
    EXPECT_FLOAT_EQ(BallPosition[0], 5);
    EXPECT_FLOAT_EQ(BallPosition[1], 1);
    EXPECT_FLOAT_EQ(CameraTarget[1], -8) << "the camera keeps looking where it sank";
    float m[16], v[3];
    DynBodyGetMatrix(BallBody, m);
    DynBodyGetVelocity(BallBody, v);
    // The body is set one radius above the stored position and given a small upward speed, while
    // BallPosition holds the stored height itself until the body is next read.
    EXPECT_FLOAT_EQ(m[13], 1 + BallRadius);
    EXPECT_FLOAT_EQ(v[1], 1);
    EXPECT_EQ(Player_Strikes[1], 2) << "the stroke stays counted";
    // The end of the turn stores the ball's position again, which must now be the restored place
    // and not the one where it sank.
    Step();
    EXPECT_FLOAT_EQ(Player_PREV[1][2], 5);
}

TEST_F(PlayTest, WaterSlowsTheBallAndSplashesInAndOut) {
    JustShot();
    const float v0[3] = {10, 0, 0};
    DynBodySetVelocity(BallBody, v0);
    BallAt(0, 0, -1);
    Step();
    float v[3];
    DynBodyGetVelocity(BallBody, v);
    // Entering the water multiplies the speed by 0.25 once, and the drag of 0.985 applies on each
    // step below: 10 becomes 2.4625, then about 2.4256. BallInWater marks that the entry has been
    // dealt with.
    EXPECT_NEAR(v[0], 10 * 0.25f * 0.985f, 1e-4);
    EXPECT_EQ(BallInWater, 1);
    Step();
    DynBodyGetVelocity(BallBody, v);
    EXPECT_NEAR(v[0], 10 * 0.25f * 0.985f * 0.985f, 1e-4) << "the splash slows it once";
    // Lifted above the water level, the ball leaves the water state, so a later dive would splash
    // again.
    BallAt(0, 0, 0.5f);
    Step();
    EXPECT_EQ(BallInWater, 0);
}

TEST_F(PlayTest, TheEndOfTheGameFindsTheWinner) {
    struct Case {
        std::vector<int> totals;  // per player 1.. (18 holes spread evenly)
        int winner, next;
    };
    const Case cases[] = {
        {{54, 60}, 1, kPlayWinner},
        {{50, 50, 51}, 2, kPlayWinner},  // equal totals: the higher player number
        {{55, 80}, 0, kPlayGameOver},    // nobody at 54 or less
        {{36}, 1, kPlayWinner},
    };
    for (const Case& c : cases) {
        ResetPlayGlobals();
        for (size_t i = 0; i < c.totals.size(); i++) {
            const int p = static_cast<int>(i) + 1;
            Player_Active[p] = 1;
            // Each hole gets the whole part of the total over 18, and the first holes take the
            // remainder. For 50 that is 2 a hole with 3 on the first 14: 36 + 14 = 50.
            for (int h = 1; h <= kHoles; h++) ScoreTable[p][h] = c.totals[i] / kHoles + (h <= c.totals[i] % kHoles);
        }
        PlayState = kPlayEndOfGame;
        Step();
        EXPECT_EQ(RoundWinner, c.winner) << c.totals[0];
        EXPECT_EQ(PlayState, c.next) << c.totals[0];
        EXPECT_EQ(ShowScoresOnMenu, 1);
        // The table is flat with 19 entries a course, so this is hole 5 of course 1.
        EXPECT_EQ(ParTable[1 * 19 + 5], 2) << "the course's pars are not touched";
    }
}

TEST_F(PlayTest, TheLastHoleEndsTheGameAndWritesTheScoresOnce) {
    Player_Active[2] = 1;
    for (int p = 1; p <= 2; p++)
        for (int h = 1; h <= kHoles; h++) ScoreTable[p][h] = 4;  // 72: no winner
    CurrentHOLE = 18;
    Pause = 2;
    LastKey = 27;
    Step();
    EXPECT_EQ(PlayState, kPlayGameOver) << "judged in the same step";
    EXPECT_EQ(CurrentHOLE, 18) << "no hole 19";
    // The game-over state lasts many steps, so a write repeated on each would show as more than
    // one name line per player.
    Steps(500);
    EXPECT_EQ(PlayState, kPlayGameOver);
    const std::string scores = ReadFile(ScoreFile());
    EXPECT_EQ(CountLines(scores, "Name"), 2) << scores;
    MouseButtonDown = 1;
    Step();
    EXPECT_EQ(GameState, kStateLeaveGame);
    // Leaving the game must not write the scores a second time.
    EXPECT_EQ(CountLines(ReadFile(ScoreFile()), "Name"), 2);
}

TEST_F(PlayTest, TheTitleCardWaitsForAClick) {
    PlayState = kPlayTitleCard;
    FadeAlpha = 1;
    strokeforce = 30;
    Steps(10);
    EXPECT_EQ(PlayState, kPlayTitleCard);
    EXPECT_EQ(strokeforce, 0);
    EXPECT_FLOAT_EQ(GolferPosition[0], 1000);
    // The fade drops by 0.005 a step: ten steps take it from 1 to 0.95.
    EXPECT_NEAR(FadeAlpha, 0.95f, 1e-4);
    MouseButtonDown = 1;
    Step();
    // The click leads to the rolling state, not straight to aiming.
    EXPECT_EQ(PlayState, kPlayRolling);
    EXPECT_FLOAT_EQ(CameraFov, 50);
    EXPECT_FLOAT_EQ(CameraGoalFov, 50);
}

TEST_F(PlayTest, EscOpensTheInGameMenuAndAPausedGameStandsStill) {
    PlayState = kPlayAiming;
    LastKey = 27;
    Step();
    EXPECT_EQ(Pause, 1);
    EXPECT_EQ(LastKey, 0);
    // This power and click would shoot if the game were not paused, so an unchanged state proves
    // that the pause holds it.
    strokeforce = 50;
    MouseClicked = 1;
    Steps(5);
    EXPECT_EQ(PlayState, kPlayAiming) << "no shot while paused";
}

TEST_F(PlayTest, AFrameWithoutADisplayMovesTheWorldAndReadsTheBall) {
    // Elements 12 to 14 hold the position, so the body starts at (3, 10, -2), high enough to fall
    // freely.
    const float high[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 10, -2, 1};
    DynBodySetMatrix(BallBody, high);
    PlayState = kPlayTitleCard;
    FramesPerSecond = 60;
    // The clock starts at 50, so the frame at 50 + 1/60 has one sixtieth of a second to run.
    ResetLogicClock(50);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    RunHeadlessFrame(50 + 1.0 / 60, &click, 1);
    EXPECT_NE(PlayState, kPlayTitleCard) << "the click reached the logic of the same frame";
    EXPECT_EQ(MouseButtonDown, 1);
    float m[16];
    DynBodyGetMatrix(BallBody, m);
    EXPECT_LT(m[13], 10) << "the frame ran the physics";
    EXPECT_EQ(BallPosition[1], m[13]) << "and read the ball where the frame render would";
    EXPECT_EQ(BallPosition[0], 3);
    RunHeadlessFrame(50 + 2.0 / 60, nullptr, 0);
    // The button reads 1 in the frame of the press and -1 while it stays down, so a click can be
    // told from a hold.
    EXPECT_EQ(MouseButtonDown, -1) << "held from the next frame on";

    Pause = 1;
    // Taken again after the second frame, which moved the body further; the earlier reading would
    // no longer match.
    DynBodyGetMatrix(BallBody, m);
    RunHeadlessFrame(50 + 3.0 / 60, nullptr, 0);
    float paused[16];
    DynBodyGetMatrix(BallBody, paused);
    EXPECT_EQ(paused[13], m[13]) << "no physics while paused";
}
