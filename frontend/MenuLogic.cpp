/*
 * Runs the menu as a state machine on MenuPage. UpdateMenu advances it one step: a negative page
 * runs its set-up function, which stores the next page number, and a positive page runs its
 * handler. Handlers clear MenuButtonClicked, test their buttons through MenuButton, then act on
 * the id it left there, usually by storing another negative page. The panel, portrait, photo and
 * gallery functions in the second half hit-test their own zones and share MenuSubMode,
 * MenuEditPlayer and the mouse press with the handlers. MouseButtonDown is 1 for a press not yet
 * taken, and whoever takes it normally sets it to -1.
 */
#include "frontend/MenuLogic.h"

#include <SDL/SDL.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/HttpClient.h"
#include "frontend/Media.h"
#include "frontend/Menu.h"
#include "frontend/MenuScene.h"
#include "frontend/PhotoSkins.h"
#include "frontend/Presence.h"
#include "game/GameState.h"
#include "game/Input.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"
#include "game/Sound.h"
#include "platform/ReadFile.h"
#include "render/Characters.h"
#include "render/Shaders.h"
#include "render/Texture.h"

int MenuPage = 1;
int MenuButtonClicked = 0;
int MenuButtonHovered = 0;
int MenuSubMode = 0;
// Whoever wants a new mesh stores it here; UpdateMenu puts it on the golfer selected at that time
// and resets this to -1.
int MenuPendingMesh = -1;
int HoveredCharacter = -1;
float MenuSlide = 100;
float PreviewSpin = 0;
float MenuHelpOffset = 0;
float MenuSpin = 0;
float MenuPhaseSlow = 0;
float MenuPhaseFast = 0;
float ScooterDrift = 0, ScooterDriftSpeed = 0, ScooterBank = 0, ScooterDriftTarget = 1;
int ScooterTimer = 0;
float MainMenuTilt = 50;
int CourseMenuTimer = 0;
float CourseCardEdge[10] = {};
float CourseCardSpeed[10] = {};
int HoveredCourse = -1, ShownCourse = -1;
float MovieFade = 0;
int IntroTimer = 0, IntroLength = 0;
// The two start values differ, so the first PlayerPanelInput call sees a change and runs
// SetDefaultPlayerNames.
int NameEditPlayer = -1, LastNameEditPlayer = -100;
int MenuEditPlayer = 1;
int HoveredPreview = -1;
int PhotoCountdown = 0, PhotoCountdownTicks = 0;
float PhotoFlashTimer = 0;
int MenuReflectionPass = 0;

int GalleryCurrent = -1;
int GallerySelected = -1;
int GalleryHasPhotos = 0;
int GalleryPresent[kGalleryIds] = {};
char GalleryCaption1[kGalleryIds][kGalleryCaptionSize] = {};
char GalleryCaption2[kGalleryIds][kGalleryCaptionSize] = {};
char GalleryCaption3[kGalleryIds][kGalleryCaptionSize] = {};
char GalleryPaths[kGalleryIds][kGalleryPathSize] = {};
int PrintState = 0;
// Ids 1 to 29 land in slots 31 to 59 of MenuTextures.
void (*GalleryTextureLoader)(int id, const char* path) = [](int id, const char* path) {
    LoadTexture(&MenuTextures[30 + id], path, 4);
};
// Raised before the upload thread starts; while it is not 0, GalleryPage does not test the upload
// button.
volatile int GalleryUploadBusy = 0;
char GalleryUploadCommand[kUploadArgs][kUploadArgSize] = {};

namespace {

// Kept apart from the pages' own button ids, which run from 1 to 5.
constexpr int kBack = 100;
constexpr unsigned char kEsc = 27;

bool EscPressed() { return LastKey == kEsc; }

void BackButton() { MenuButton(kBack, 0, 630, 90, 700); }

// Puts player n's golfer in the player's chosen character.
void Dress(int n) {
    // The selection must come first: the two calls after it name no golfer and act on the selected
    // one.
    SelectPlayerCharacter(n);
    ClearCharacterAnimations();
    SetCharacterMesh(Player_Char[n]);
}

// One subtraction is enough because the callers add less than one degree per step.
float Wrap360(float a) { return a > 360 ? a - 360 : a; }

// ---- set-up steps ----------------------------------------------------------------

void SetUpMain() {
    MenuSpin = 145;
    MenuSlide = 200;
    ClearCharacterAnimations();
    BlendCharacterCycle(kAnimScooter, 1.0f, 1.0f);
    MenuPhaseSlow = 0;
    MenuPage = 1;
    MainMenuTilt = 50;
    if (ShadersEnabled() == 0) gamedetails = 0;
    // When scores are asked for, the next step sets up the score page instead of showing page 1.
    // The request is cleared below, so it works for one entry only.
    if (ShowScoresOnMenu == 1) MenuPage = -7;
    ShowScoresOnMenu = 0;
}

void SetUpGameType() {
    // A press still waiting is dropped here, so it cannot pick a game type on the page about to
    // open.
    MouseClicked = 0;
    MenuSlide = 200;
    MouseButtonDown = -1;
    ClearCharacterAnimations();
    BlendCharacterCycle(kAnimScooter, 1.0f, 1.0f);
    MenuPage = 2;
}

void SetUpPlayers() {
    // Counting down leaves golfer 1 selected at the end.
    for (int n = 4; n >= 1; n--) Dress(n);
    MenuPage = 3;
    MenuSlide = 200;
}

void SetUpCourse() {
    for (int k = 0; k < 10; k++) {
        // Each corner gets its own start height and speed, so the cards come down unevenly. A draw
        // of 100 gives an edge of -30, and a draw of 5 gives a speed of 1.15.
        CourseCardEdge[k] = -0.3f * RandomInt(200);
        CourseCardSpeed[k] = 1.0f + 0.03f * RandomInt(10);
    }
    Dress(1);
    BlendCharacterCycle(kAnimSitting, 1.0f, 1.0f);
    MenuPhaseSlow = 0;
    MenuPage = 4;
    MenuButtonClicked = -1;
    PlayMovie(1);
    CourseMenuTimer = 0;
    // Golfer 2 becomes the speaker that CoursePage animates. Mesh 21 replaces player 2's character
    // until that golfer is dressed again, as SetUpPlayers does.
    SelectPlayerCharacter(2);
    ClearCharacterAnimations();
    SetCharacterMesh(21);
    BlendCharacterCycle(kAnimWaitMenu, 1.0f, 1.0f);
}

void SetUpGallery() {
    SelectPlayerCharacter(2);
    ClearCharacterAnimations();
    SetCharacterMesh(16);
    BlendCharacterCycle(kAnimTimber, 1.0f, 1.0f);
    // Must be cleared before ScanGallery, which only ever sets it to 1.
    GalleryHasPhotos = 0;
    MenuPage = 5;
    MenuSlide = 200;
    ScanGallery();
    MenuSubMode = 0;
}

// A golfer of the intro scene: its character, its cycle and how far it has
// already moved in it, so that the golfers do not swing in step.
void DressIntroGolfer(int n, int mesh, int cycle, float advance) {
    SelectPlayerCharacter(n);
    SetCharacterMesh(mesh);
    ClearCharacterAnimations();
    BlendCharacterCycle(cycle, 0.1f, 1.0f);
    UpdateCharacter(advance);
}

void SetUpIntro() {
    BuildIntroClouds();
    Stop_all_sounds();
    DressIntroGolfer(5, 21, kAnimSeat1, 10);
    // Golfers count from 1, so entry 0 of both tables is a filler.
    static const int kCycles[5] = {0, kAnimSeat2, kAnimSeat2, kAnimSeat1, kAnimSeat1};
    static const float kAdvance[5] = {0, 33, 13, 20, 15};
    for (int n = 4; n >= 1; n--) DressIntroGolfer(n, Player_Char[n], kCycles[n], kAdvance[n]);
    MenuSpin = 0;
    MenuSlide = 200;
    MenuPhaseSlow = 0;
    MenuPage = 6;
    IntroTimer = 0;
    char theme[16];
    // A course outside 1 to 5 gets the music of course 1; IntroLengthOf falls back in the same way
    // for the length.
    const int course = Current_theme >= 1 && Current_theme <= 5 ? Current_theme : 1;
    std::snprintf(theme, sizeof theme, "theme%d", course);
    Play_music(theme, 100);
    IntroLength = IntroLengthOf(Current_theme);
    Play_sound(kSfxPlane1, 200, 128, 13100);
}

void SetUpScores() {
    // The table is loaded here and not in ScoresPage, so a change of game type or course has to
    // come back through page -7.
    LoadScoreTable();
    MenuSlide = 50;
    MenuPage = 7;
}

void SetUpNetworkPlayers() {
    for (int n = 4; n >= 1; n--) Dress(n);
    // The peer list is emptied before the local player goes in as peer 1 under the loopback
    // address; only then is the service announced and the search for others started.
    ResetNetworkPeers();
    AddNetworkPeer(1, Player_Ball[1], Player_Char[1], Player_Name[1], "127.0.0.1");
    RegisterLocalService();
    BrowseLocalServices();
    MenuPage = 8;
    MenuSlide = 200;
}

// ---- pages -------------------------------------------------------------------------

void MainPage() {
    // Shrinks by half a percent per step: from 50 it is down to about 30 after 100 steps.
    MainMenuTilt *= 0.995f;
    MenuButtonClicked = 0;
    MenuButton(1, 60, 642, 240, 682);
    MenuButton(2, 260, 642, 440, 682);
    MenuButton(3, 460, 642, 640, 682);
    MenuButton(4, 660, 642, 840, 682);
    switch (MenuButtonClicked) {
        case 1: MenuPage = -2; break;
        case 2: MenuPage = -7; break;
        case 3:
            // The settings dialog opens on its second tab before the video
            // mode opens again.
            RestartVideo = 1;
            QuitGame = 1;
            OptionsRequested = 1;
            break;
        case 4: QuitGame = 1; break;
        default: break;
    }
}

void GameTypePage() {
    MenuButtonClicked = 0;
    MenuButton(1, 87, 95, 257, 500);
    MenuButton(2, 272, 95, 442, 500);
    MenuButton(3, 458, 95, 628, 500);
    MenuButton(4, 643, 95, 813, 500);
    BackButton();
    if (MenuButtonClicked == kBack || EscPressed()) {
        MenuPage = -1;
    } else if (MenuButtonClicked == 4) {
        // Button 4 leads to the gallery and leaves GameType alone.
        MenuPage = -5;
    } else if (MenuButtonClicked >= kFirstMenuGameType && MenuButtonClicked <= kLastMenuGameType) {
        // The button id is stored directly as the game type, so the ids of these buttons and the
        // game type numbers must stay in line.
        GameType = MenuButtonClicked;
        MenuPage = -3;
        MenuButtonClicked = -1;
    }
}

// Leaving a player page from a sub-mode: the camera is let go and the page
// opens normally next time.
void LeaveSubMode() {
    if (MenuSubMode == 2) StopCamera();
    MenuSubMode = 0;
    PhotoCountdown = 0;
}

// The two buttons exist only in sub-mode 0, so they cannot be hit while a character is chosen or a
// photo taken. Esc works in each sub-mode and is tested last, so it overrides a page set by a
// button in the same step.
void PlayersPage() {
    MenuButtonClicked = 0;
    if (MenuSubMode == 0) {
        MenuButton(3, 330, 600, 570, 660);
        BackButton();
    }
    if (MenuButtonClicked == 3) {
        MenuSlide = 200;
        MenuPage = -4;
        SavePlayerPrefs();
    } else if (MenuButtonClicked == kBack) {
        MenuPage = -2;
    }
    if (EscPressed()) {
        LeaveSubMode();
        MenuPage = -1;
    }
}

void CoursePage() {
    // Drives the speaker: the first speech comes at step 600, the second at 3000, and at 6000 the
    // count starts again. With steps of 0.01 s that is 6 s, 30 s and a round of one minute.
    CourseMenuTimer++;
    if (CourseMenuTimer == 600) {
        SelectPlayerCharacter(2);
        PlayCharacterAction(kAnimSpeak1, 0.5f, 1.5f);
        Play_sound(kSfxCaptain1, 250, 128, 22000);
    } else if (CourseMenuTimer == 3000) {
        SelectPlayerCharacter(2);
        PlayCharacterAction(kAnimSpeak2, 0.5f, 1.5f);
        Play_sound(kSfxCaptain2, 250, 128, 22000);
    } else if (CourseMenuTimer >= 6000) {
        CourseMenuTimer = 0;
    }
    if (MovieFade < 2) MovieFade += 0.01f;
    MenuButtonClicked = 0;
    MenuButton(1, 60, 0, 210, 512);
    MenuButton(2, 215, 0, 365, 512);
    MenuButton(3, 370, 0, 520, 512);
    MenuButton(4, 525, 0, 675, 512);
    MenuButton(5, 680, 0, 830, 512);
    BackButton();
    // Button ids 1 to 5 become card indices 0 to 4; the back button and no button both give -1.
    HoveredCourse = MenuButtonHovered >= 1 && MenuButtonHovered <= 5 ? MenuButtonHovered - 1 : -1;
    // Acts only on a change. Without this test the movie would restart and its fade drop to 0 on
    // each step the pointer rests on a card.
    if (HoveredCourse != ShownCourse) {
        if (HoveredCourse >= 0) {
            PlayMovie(HoveredCourse + 1);
            MovieFade = 0;
        } else {
            StopCourseMovie();
        }
        ShownCourse = HoveredCourse;
    }
    if (MenuButtonClicked == kBack) {
        MenuPage = -3;
    } else if (MenuButtonClicked >= 1 && MenuButtonClicked <= 5) {
        CurrentHOLE = 1;
        Current_theme = MenuButtonClicked;
        MenuPage = -6;
        StopCourseMovie();
    }
    if (EscPressed()) MenuPage = -1;
}

void StartGalleryUpload() {
    // Raised before the thread exists, so the next step already hides the button; both failure
    // paths lower it again.
    GalleryUploadBusy = 1;
    // GalleryPage stops testing the upload button while busy, so MenuButton would not clear the
    // hover by itself.
    MenuButtonHovered = -1;
    const char* host = std::getenv("ZIBRO_WEB_HOST");
    // The arguments are built before the thread starts. With no host set the result is 0 and
    // nothing is sent.
    if (BuildGalleryUploadArgs(host) == 0) {
        GalleryUploadBusy = 0;
        return;
    }
    if (!SDL_CreateThread(RunGalleryUpload, nullptr)) GalleryUploadBusy = 0;
}

void GalleryPage() {
    MenuButtonClicked = -1;
    if (EscPressed()) MenuPage = -2;
    BackButton();
    if (MenuSubMode == 1) {
        if (GalleryUploadBusy == 0) MenuButton(1, 663, 153, 697, 187);
        MenuButton(2, 663, 193, 697, 227);
        MenuButton(3, 663, 233, 697, 267);
    }
    // Back has two levels: from an opened photo it returns to the grid, and from the grid it
    // leaves for the game types.
    if (MenuButtonClicked == kBack) {
        if (MenuSubMode == 0) {
            MenuPage = -2;
        } else {
            MenuSubMode = 0;
            MenuSlide = 200;
        }
    } else if (MenuSubMode == 1 && MenuButtonClicked == 3) {
        // Only 0 moves on to 1, so further clicks do not print again until GalleryPhotoInput opens
        // a photo and resets the state.
        if (PrintState == 0) PrintState = 1;
    } else if (MenuSubMode == 1 && MenuButtonClicked == 1 && GalleryUploadBusy == 0) {
        StartGalleryUpload();
    }
}

void IntroPage() {
    IntroTimer++;
    // Skipping moves the timer to the end instead of leaving at once. With a length of 2505, a
    // press at step 700 sets 2505, and the next step counts to 2506 and starts the game. The test
    // against IntroLength matters: without it an Esc still in LastKey would set the timer back
    // each step and the intro would not end.
    if ((LastKey == kEsc || MouseButtonDown == 1) && IntroTimer < IntroLength) IntroTimer = IntroLength;
    if (IntroTimer > IntroLength) {
        // The key and the press are used up here, so the game does not start with them still
        // waiting.
        LastKey = 0;
        MouseButtonDown = -1;
        GameState = kStateStartGame;
    }
    // Reached by exact count, so skipping before step 1000 also skips this speech.
    if (IntroTimer == 1000) {
        Stop_all_sounds();
        Play_sound(kSfxPlane2, 100, 0, 8100);
        Play_sound(kSfxPlane2, 100, 250, 10900);
        SelectPlayerCharacter(5);
        // The course number is added to the identifiers of the second speech, so the animations
        // and sounds of courses 1 to 5 must follow them in order.
        PlayCharacterAction(kAnimSpeak2 + Current_theme, 0.5f, 1.5f);
        Play_sound(kSfxCaptain2 + Current_theme, 250, 128, 22000);
    }
}

void ScoresPage() {
    // Comes on top of the 0.99 in CommonAnimations, so on this page the slide shrinks by about 4
    // percent per step.
    MenuSlide *= 0.97f;
    MenuButtonClicked = -1;
    MenuButton(1, 330, 35, 370, 85);
    MenuButton(2, 530, 35, 570, 85);
    MenuButton(3, 280, 625, 320, 675);
    MenuButton(4, 580, 625, 620, 675);
    BackButton();
    switch (MenuButtonClicked) {
        case 1:
            // Stepping past either end wraps round, and page -7 then loads the table and slides it
            // in again.
            if (--GameType < kFirstMenuGameType) GameType = kLastMenuGameType;
            MenuPage = -7;
            break;
        case 2:
            if (++GameType > kLastMenuGameType) GameType = kFirstMenuGameType;
            MenuPage = -7;
            break;
        case 3:
            if (--Current_theme < 1) Current_theme = 5;
            MenuPage = -7;
            break;
        case 4:
            if (++Current_theme > 5) Current_theme = 1;
            MenuPage = -7;
            break;
        case kBack: MenuPage = -1; break;
        default: break;
    }
    if (EscPressed()) MenuPage = -1;
}

void NetworkPlayersPage() {
    MenuButtonClicked = 0;
    if (MenuSubMode == 0) {
        MenuButton(3, 330, 600, 570, 660);
        BackButton();
    }
    // Both ways out withdraw the service; for Esc the block below then replaces page -2 with -1.
    if (MenuButtonClicked == kBack || EscPressed()) {
        MenuPage = -2;
        UnregisterLocalService();
    }
    if (EscPressed()) {
        LeaveSubMode();
        MenuPage = -1;
    }
}

// Counts six rounds of 250 steps, 15 s at 0.01 s per step, then takes the shot. PlayerPanelInput
// sets the start values. After the shot PhotoFlashTimer counts up, and PhotoBoothInput reads it to
// freeze the picture and later save it.
void PhotoCountdownStep() {
    if (PhotoCountdown > 0) {
        // True only on the first step of a countdown: selects the golfer to be photographed and
        // stops its animations.
        if (PhotoCountdownTicks == 250 && PhotoCountdown == 6) {
            SelectPlayerCharacter(MenuEditPlayer);
            SetCharacterMesh(Player_Char[MenuEditPlayer]);
            ClearCharacterAnimations();
        }
        if (--PhotoCountdownTicks < 1) {
            PhotoCountdownTicks = 250;
            PhotoCountdown--;
            if (PhotoCountdown == 0) {
                Play_sound(kSfxPhoto, 250, 0, 20000);
                Play_sound(kSfxPhoto, 250, 250, 18000);
                PlayCharacterAction(kAnimHurray2, 0.5f, 1.5f);
            } else {
                // The last argument rises as the count falls, from 25000 at 5 to 33000 at 1.
                Play_sound(kSfxButton1, 100, 200, 35000 - 2000 * PhotoCountdown);
            }
        }
    }
    if (PhotoCountdown == 0 && PhotoFlashTimer < 2000) PhotoFlashTimer += 1;
}

void CourseCardFall() {
    for (int k = 0; k < 10; k++) {
        // Corners speed up on their way to 500, up to a speed of about 5.
        if (CourseCardEdge[k] < 500 && CourseCardSpeed[k] < 5) CourseCardSpeed[k] += 0.01f;
        CourseCardEdge[k] += CourseCardSpeed[k];
        if (CourseCardEdge[k] > 500) {
            CourseCardEdge[k] = 500;
            // The bounce sends the corner back up with 35 percent of its speed: landing at 4 gives
            // -1.4. Repeated bounces die out, so the card settles near 500.
            CourseCardSpeed[k] = -0.35f * std::fabs(CourseCardSpeed[k]);
        }
    }
}

void CommonAnimations() {
    GolferPosition[0] = 0;
    GolferPosition[2] = 0;
    PreviewSpin *= 0.99f;
    MenuSlide *= 0.99f;
    MenuHelpOffset *= 0.95f;
    MenuSpin = Wrap360(MenuSpin + 0.1f);
    MenuPhaseSlow = Wrap360(MenuPhaseSlow + 0.02f);
    MenuPhaseFast = Wrap360(MenuPhaseFast + 0.06f);
    // Taken before the change below, so the bank follows the drift speed of the step before.
    const float speed = ScooterDriftSpeed;
    // The signs are reversed on purpose: a target above the drift makes the speed negative, and
    // the last subtraction then raises the drift.
    if (ScooterDriftTarget > ScooterDrift && ScooterDriftSpeed > -2.5f) ScooterDriftSpeed -= 0.005f;
    if (ScooterDrift > ScooterDriftTarget && ScooterDriftSpeed < 2.5f) ScooterDriftSpeed += 0.005f;
    // For a constant speed the bank settles at nine times that speed, so the lean builds up and
    // fades smoothly.
    ScooterBank = (ScooterBank + speed) * 0.9f;
    ScooterDriftSpeed *= 0.997f;
    ScooterDrift -= 0.02f * ScooterBank;
    if (++ScooterTimer > 1500) {
        ScooterTimer = 0;
        // A new target about every 15 s; a draw of 30 gives -60.
        ScooterDriftTarget = RandomInt(180) - 90;
    }
}

bool InZone(int mx, int my, int x1, int y1, int x2, int y2) { return x1 < mx && mx < x2 && y1 < my && my < y2; }

int ActivePlayers() {
    int count = 0;
    for (int p = 1; p <= kMaxPlayers; p++) count += Player_Active[p] == 1;
    return count;
}

// Copies at most size - 1 characters of one line, without its newline.
void CopyLine(char* out, size_t size, const char* line) {
    // Stops at the first CR or LF, or at the end of the text. The size must be at least 1, as size
    // - 1 would wrap round for 0.
    size_t n = std::strcspn(line, "\r\n");
    if (n > size - 1) n = size - 1;
    std::memcpy(out, line, n);
    out[n] = 0;
}

}  // namespace

int IntroLengthOf(int course) {
    // Entry 0 serves for a course outside 1 to 5. Course 3 gets 2650 steps, 26.5 s at 0.01 s per
    // step.
    static const int kLengths[6] = {2505, 2505, 3200, 2650, 2750, 2050};
    return course >= 1 && course <= 5 ? kLengths[course] : kLengths[0];
}

// Multiplies before dividing, since whole-number division first would give 0 across the screen:
// 640 on a width of 1280 becomes 450. A size of 0 counts as 1 to avoid dividing by zero.
int MenuPointerX() { return MouseX * 900 / (SCREENwidth > 0 ? SCREENwidth : 1); }
int MenuPointerY() { return MouseY * 700 / (SCREENheight > 0 ? SCREENheight : 1); }

// One shared hover id tells entering from resting, so buttons tested together need different ids.
// The leave sound comes only if the button still owns the hover: when a button tested earlier has
// just taken it over, the old one stays silent.
void MenuButton(int id, int x1, int y1, int x2, int y2) {
    const int mx = MenuPointerX(), my = MenuPointerY();
    if (InZone(mx, my, x1, y1, x2, y2)) {
        if (MenuButtonHovered != id) Play_sound(kSfxButton1, 100, 128, 20000);
        MenuButtonHovered = id;
        if (MouseButtonDown == 1) {
            Play_sound(kSfxButton3, 50, 100, 20000);
            Play_sound(kSfxButton3, 200, 140, 30000);
            // Uses up the press, so no button or zone tested later reacts to it too.
            MouseButtonDown = -1;
            MenuButtonClicked = id;
        }
    } else if (MenuButtonHovered == id) {
        Play_sound(kSfxButton2, 100, 128, 20000);
        MenuButtonHovered = 0;
    }
}

void UpdateMenu() {
    // The upload's end is heard here: sounds are played from the game's thread.
    if (TakeGalleryUploadEnd()) Play_sound(kSfxButton3, 100, 128, 10000);
    CourseCardFall();
    UpdateTrackBanner();
    // Done before the page logic, on whichever golfer is selected. Clearing the animations also
    // removes the scooter cycle, so page 1 has to start it again.
    if (MenuPendingMesh != -1) {
        SetCharacterMesh(MenuPendingMesh);
        ClearCharacterAnimations();
        MenuPendingMesh = -1;
        if (MenuPage == 1) BlendCharacterCycle(kAnimScooter, 1.0f, 1.0f);
    }
    // A copy, because the handlers change MenuPage. A new page starts on the next step, and the
    // photo test below still refers to the page that ran.
    const int page = MenuPage;
    switch (page) {
        case -1: SetUpMain(); break;
        case -2: SetUpGameType(); break;
        case -3: SetUpPlayers(); break;
        case -4: SetUpCourse(); break;
        case -5: SetUpGallery(); break;
        case -6: SetUpIntro(); break;
        case -7: SetUpScores(); break;
        case -8: SetUpNetworkPlayers(); break;
        case 1: MainPage(); break;
        case 2: GameTypePage(); break;
        case 3: PlayersPage(); break;
        case 4: CoursePage(); break;
        case 5: GalleryPage(); break;
        case 6: IntroPage(); break;
        case 7: ScoresPage(); break;
        case 8: NetworkPlayersPage(); break;
        default: break;
    }
    if (page == 3 || page == 8) PhotoCountdownStep();
    CommonAnimations();
}

void EditPlayerName(int n) {
    if (n < 1 || n > kMaxPlayers) return;
    if (Player_Active[n] == 0) NameEditPlayer = -1;
    const unsigned char key = LastKey;
    if (key == 0) return;
    char* name = Player_Name[n];
    size_t len = std::strlen(name);
    // Delete on a Mac keyboard sends 127; Backspace under X11 sends 8.
    // A name read from the players file may hold letters of several bytes:
    // one press takes off the whole last letter.
    if (key == 127 || key == 8) {
        if (len > 0) name[CutAtCharacter(name, len, len - 1)] = 0;
        return;
    }
    // Ends the typing. The one name compared here gives mesh 21, which the choice of 20 portraits
    // does not offer, and stores it as the player's character.
    if (key == 13 || key == 3) {
        if (std::strcmp(name, "roverud") == 0) {
            SelectPlayerCharacter(n);
            SetCharacterMesh(21);
            Player_Char[n] = 21;
            Play_sound(kSfxHoleOk, 200, 128, 30000);
        }
        NameEditPlayer = -1;
        return;
    }
    const bool letter = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
    // Typing stops at nine bytes, and capitals are stored as small letters: B becomes b.
    if (letter && len < 9) {
        name[len] = static_cast<char>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key);
        name[len + 1] = 0;
    }
}

// Handles one panel for one frame. The zones are tried in a fixed order, and the first to take the
// press sets MouseButtonDown to -1, so the order decides where zones overlap. Outside sub-mode 0
// nothing is tested and the result is all false.
PanelHover PlayerPanelInput(int x, int y, int n) {
    PanelHover hover;
    if (n < 1 || n > kMaxPlayers || MenuSubMode != 0) return hover;
    // Runs SetDefaultPlayerNames once for each change of the edited player, not on each frame.
    if (LastNameEditPlayer != NameEditPlayer) {
        SetDefaultPlayerNames();
        LastNameEditPlayer = NameEditPlayer;
    }
    const int mx = MenuPointerX(), my = MenuPointerY();
    const bool press = MouseButtonDown == 1;
    if (InZone(mx, my, x - 19, y + 131, x + 19, y + 169)) {
        hover.join = true;
        if (press && Player_Active[n] == 0) {
            MouseButtonDown = -1;
            // The last active player cannot leave, so at least one stays in the game.
            Player_Active[n] = 1;
        } else if (press && ActivePlayers() > 1) {
            MouseButtonDown = -1;
            Player_Active[n] = 0;
        }
    }
    if (Player_Active[n] == 1) {
        // Only characters 11 to 15 have the camera button. A press enters sub-mode 2 and sets
        // everything PhotoCountdownStep and PhotoBoothInput start from.
        if (Player_Char[n] >= 11 && Player_Char[n] <= 15 && InZone(mx, my, x + 31, y + 36, x + 69, y + 74)) {
            hover.camera = true;
            if (MouseButtonDown == 1) {
                MouseButtonDown = -1;
                MenuSubMode = 2;
                PhotoCountdown = 6;
                PhotoCountdownTicks = 250;
                PhotoFlashTimer = 0;
                CurrentPlayer = n;
                MenuEditPlayer = n;
                MenuPendingMesh = Player_Char[n];
            }
        }
        // The height range is fixed on the screen and does not move with y, unlike the other
        // zones.
        if (x - 75 < mx && mx < x + 75 && 66 <= my && my < 400) {
            hover.character = true;
            HoveredPreview = n;
            if (MouseButtonDown == 1) {
                MouseButtonDown = -1;
                MenuSubMode = 1;
                MenuEditPlayer = n;
                CurrentPlayer = n;
            }
        }
        if (InZone(mx, my, x - 80, y + 93, x + 80, y + 131)) {
            hover.name = true;
            if (MouseButtonDown == 1) {
                MouseButtonDown = -1;
                NameEditPlayer = n;
            }
        }
        if (InZone(mx, my, x - 57, y + 23, x - 20, y + 58)) {
            hover.ball = true;
            if (MouseButtonDown == 1) {
                MouseButtonDown = -1;
                if (++Player_Ball[n] > 6) Player_Ball[n] = 1;
                Play_sound(kSfxButton3, 100, 128, 40000);
            }
        }
    }
    // Comes after the zones, so a name box clicked in this frame already receives the waiting key.
    if (NameEditPlayer == n) EditPlayerName(n);
    return hover;
}

// Five cells to a row, 130 apart. Portrait 7 is in the second column of the second row, so its
// corner is at (230, 230).
void CharacterCell(int p, int* x, int* y) {
    *x = 100 + 130 * ((p - 1) % 5);
    *y = 100 + 130 * ((p - 1) / 5);
}

int CharacterChoiceInput() {
    const int mx = MenuPointerX(), my = MenuPointerY();
    for (int p = 1; p <= 20; p++) {
        int x, y;
        CharacterCell(p, &x, &y);
        // A cell is 115 wide, which leaves a gap of 15 in which no portrait is hit.
        if (!(x < mx && mx < x + 115 && y < my && my < y + 115)) continue;
        // HoveredCharacter keeps its value in the gaps, so returning to the same portrait neither
        // turns the preview nor plays the sound again.
        if (p != HoveredCharacter) {
            HoveredCharacter = p;
            MenuPendingMesh = p;
            ClearCharacterAnimations();
            PreviewSpin = 300;
            Play_sound(kSfxPoc, 100, 128, 20000);
        }
        if (MouseButtonDown == 1) {
            MenuSubMode = 0;
            MouseButtonDown = -1;
            if (MenuEditPlayer >= 1 && MenuEditPlayer <= kMaxPlayers) Player_Char[MenuEditPlayer] = p;
            Play_sound(kSfxButton3, 100, 128, 30000);
            MenuSlide = 25;
            PreviewSpin = 0;
            // Moves the pointer to the corner, outside the strict edges of the menu's zones, so
            // the page that returns shows no hover until the mouse moves.
            MouseX = MouseY = 0;
        }
        return p;
    }
    return 0;
}

const char* PicturesFolderPath(char* buffer, size_t size) {
    std::snprintf(buffer, size, "%spictures/", PrefsFolderPath());
    return buffer;
}

int PhotoBoothInput() {
    if (MenuEditPlayer < 1 || MenuEditPlayer > kMaxPlayers) return 0;
    CustomIcon[MenuEditPlayer] = 1;
    // The timer stays exactly 0 until the shot, so the live picture is grabbed up to then and
    // stands still afterwards.
    const int grab = PhotoFlashTimer == 0;
    // More than 1000 steps after the shot, about 10 s, the booth closes and keeps the picture.
    if (PhotoCountdown == 0 && PhotoFlashTimer > 1000) {
        MenuSubMode = 0;
        MenuSlide = 25;
        PreviewSpin = 0;
        MouseX = MouseY = 0;
        char folder[1100], path[1200];
        PicturesFolderPath(folder, sizeof folder);
        std::snprintf(path, sizeof path, "%sphoto%i.shot", folder, MenuEditPlayer);
        // The shot is written before LoadPlayerPhotos, so the new file is there to be loaded.
        // Player 2's photo is photo2.shot.
        SaveRawShot(path);
        LoadPlayerPhotos();
        StopCamera();
        MenuPendingMesh = Player_Char[MenuEditPlayer];
    }
    return grab;
}

void ScanGallery() {
    char folder[1100], path[1200];
    PicturesFolderPath(folder, sizeof folder);
    // Stays -1 if the file is missing or has no matching line, and then becomes 22 below. A stored
    // 5 gives 4; a stored 1 gives 0, which also becomes 22.
    GalleryCurrent = -1;
    std::snprintf(path, sizeof path, "%sgalleryid.txt", folder);
    if (FILE* f = OpenPlayerTextFile(path, "gallery file")) {
        char line[255];
        int id;
        while (ReadLine(f, line))
            if (std::sscanf(line, "currentPIC %i", &id) == 1) GalleryCurrent = id;
        std::fclose(f);
    }
    // The file holds the id the next photo takes; ids run 1 to 22 and wrap.
    GalleryCurrent = GalleryCurrent > 0 ? GalleryCurrent - 1 : 22;
    // An id from the file outside the grid would show nothing: start at the newest slot.
    if (GalleryCurrent < 1 || GalleryCurrent > kGalleryGridSize) GalleryCurrent = 22;
    for (int n = 1; n < kGalleryIds; n++) {
        GalleryPresent[n] = 0;
        std::snprintf(GalleryPaths[n], kGalleryPathSize, "%sgallery%i.jpg", folder, n);
        std::string why;
        FILE* jpeg = OpenRegularFile(GalleryPaths[n], &why);
        if (!jpeg) {
            // A message appears only when a reason was given; either way the id stays marked as
            // not present.
            if (!why.empty()) std::fprintf(stderr, "The photo %s is not shown: %s.\n", GalleryPaths[n], why.c_str());
            continue;
        }
        std::fclose(jpeg);
        GalleryPresent[n] = 1;
        GalleryHasPhotos = 1;
        GalleryTextureLoader(n, GalleryPaths[n]);
        std::snprintf(path, sizeof path, "%sgallery%i.info", folder, n);
        FILE* info = OpenPlayerTextFile(path, "photo caption file");
        // A photo without a caption file still counts as present.
        if (!info) continue;
        char line[255];
        char* captions[3] = {GalleryCaption1[n], GalleryCaption2[n], GalleryCaption3[n]};
        for (char* caption : captions) {
            if (!ReadLine(info, line)) break;
            CopyLine(caption, kGalleryCaptionSize, line);
        }
        std::fclose(info);
    }
}

// Walks the grid from the first place. Rows at 180 and 310 hold six photos and rows at 440 and 570
// hold five, which makes the 22 of kGalleryGridSize. For k = 8 the place is (390, 310).
void GalleryGridPlace(int k, int* px, int* py) {
    int x = 150, y = 180;
    for (int i = 0; i < k; i++) {
        x += 120;
        // Below 390 a row ends one column earlier, after x = 630 instead of 750.
        if ((y > 390 && x > 680) || x >= 801) {
            y += 130;
            x = 150;
        }
    }
    *px = x;
    *py = y;
}

// Depends on the place alone, so a photo keeps the same tilt from frame to frame, between -6 and 6
// degrees.
float GalleryWobble(int px, int py) {
    const uint32_t x = static_cast<uint32_t>(px), y = static_cast<uint32_t>(py);
    const uint32_t arg = 31u * x * x * y * y + 20u * (x + y) - 2u;
    return 6.0f * SinDeg(static_cast<float>(static_cast<int32_t>(arg)));
}

int GalleryPhotoInput(int id, int px, int py) {
    // Opening a photo sets sub-mode 1, so the remaining photos of the same frame fall out here and
    // cannot be opened too.
    if (MenuSubMode != 0) return 0;
    const int mx = MenuPointerX(), my = MenuPointerY();
    // The zone is 120 wide like the column step, and with strict edges neighbours do not overlap.
    if (!(px - 60 < mx && mx < px + 60 && py - 60 < my && my < py + 60)) return 0;
    if (MouseButtonDown == 1) {
        MenuSubMode = 1;
        GallerySelected = id;
        // Each opened photo can be printed again.
        PrintState = 0;
        Play_sound(kSfxButton3, 50, 100, 20000);
        Play_sound(kSfxButton3, 200, 140, 30000);
    }
    return 1;
}

namespace {

// A caption made safe for the query string: blanks and "&" become "_" as
// the gallery expects; every other byte outside the plain set is escaped.
void AppendCaption(char* out, size_t size, const char* caption) {
    // Works on a copy, so the stored caption keeps its blanks.
    char plain[kGalleryCaptionSize];
    std::snprintf(plain, sizeof plain, "%s", caption);
    for (char* c = plain; *c; c++)
        if (*c == ' ' || *c == '&') *c = '_';
    // Writes behind the text already in out, which must be terminated, and passes on only the room
    // left.
    const size_t len = std::strlen(out);
    PercentEncode(plain, out + len, size - len);
}

}  // namespace

int BuildGalleryUploadArgs(const char* host) {
    // Clears the previous arguments first, so a return of 0 leaves an empty command.
    for (auto& arg : GalleryUploadCommand) arg[0] = 0;
    if (!host || !*host || GallerySelected < 1 || GallerySelected >= kGalleryIds) return 0;
    const int id = GallerySelected;
    std::snprintf(GalleryUploadCommand[0], kUploadArgSize, "curl");
    std::snprintf(GalleryUploadCommand[1], kUploadArgSize, "-A");
    std::snprintf(GalleryUploadCommand[2], kUploadArgSize, "zibrogolf");
    std::snprintf(GalleryUploadCommand[3], kUploadArgSize, "-F");
    // The @ makes curl send the file's content as the form field. The 8 characters and the longest
    // path fit in kUploadArgSize.
    std::snprintf(GalleryUploadCommand[4], kUploadArgSize, "upload=@%s", GalleryPaths[id]);
    std::snprintf(GalleryUploadCommand[5], kUploadArgSize, "-4");
    char* url = GalleryUploadCommand[6];
    // Port 80 is added only when the host has no colon, so a host given with its own port is kept
    // as it is.
    std::snprintf(url, kUploadArgSize, "http://%s%s/zibrogolfgallery/index.php?dat=", host,
                  std::strchr(host, ':') ? "" : ":80");
    AppendCaption(url, kUploadArgSize, GalleryCaption1[id]);
    // The limit is the room left, less one byte for the terminator that strncat adds.
    std::strncat(url, ":", kUploadArgSize - std::strlen(url) - 1);
    AppendCaption(url, kUploadArgSize, GalleryCaption2[id]);
    std::strncat(url, ":", kUploadArgSize - std::strlen(url) - 1);
    AppendCaption(url, kUploadArgSize, GalleryCaption3[id]);
    return 7;
}
