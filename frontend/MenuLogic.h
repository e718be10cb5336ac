// The main menu's state and its per-step logic: which page shows, the set-up
// step that runs once before a page is entered, the buttons of every page in
// the 900 by 700 menu screen, the moves between pages and into play, and the
// interactive zones of the player set-up page (join, name, ball, character,
// photo booth), the gallery and the course intro. The page drawing reads
// this state and runs the per-frame zones while it draws.
#ifndef ZIBRO_FRONTEND_MENULOGIC_H
#define ZIBRO_FRONTEND_MENULOGIC_H

#include <cstddef>

// ---- state -----------------------------------------------------------------
// 1..8 the page; -N the set-up step that enters page N.
extern int MenuPage;
extern int MenuButtonClicked;  // button clicked in this step (100 back)
extern int MenuButtonHovered;  // button under the pointer, 0 none
// Player pages: 0 normal, 1 choosing a character, 2 taking a photo.
// Gallery: 0 browsing, 1 one photo.
extern int MenuSubMode;
extern int MenuPendingMesh;   // mesh for the current golfer at the next step, -1 none
extern int HoveredCharacter;  // portrait last hovered in the character choice
extern float MenuSlide;       // slide-in offset of titles and buttons
extern float PreviewSpin;     // extra turn of the character preview
extern float MenuHelpOffset;  // vertical offset of the game-type help lines
extern float MenuSpin;        // degrees, +0.1 per step
extern float MenuPhaseSlow;   // degrees, +0.02 per step
extern float MenuPhaseFast;   // degrees, +0.06 per step
extern float ScooterDrift, ScooterDriftSpeed, ScooterBank, ScooterDriftTarget;
extern int ScooterTimer;
extern float MainMenuTilt;
extern int CourseMenuTimer;
extern float CourseCardEdge[10];  // lower edge of the five course cards, two corners each
extern float CourseCardSpeed[10];
extern int HoveredCourse, ShownCourse;
extern float MovieFade;
extern int IntroTimer, IntroLength;
extern int NameEditPlayer, LastNameEditPlayer;
extern int MenuEditPlayer;
extern int HoveredPreview;
extern int PhotoCountdown, PhotoCountdownTicks;
extern float PhotoFlashTimer;
extern int MenuReflectionPass;  // 1 while a scene draws into a reflection target

constexpr int kGalleryIds = 30;  // photo ids 1..29
constexpr int kGalleryCaptionSize = 100;
constexpr int kGalleryPathSize = 2048;
constexpr int kGalleryGridSize = 22;  // ids shown by the grid, newest first
extern int GalleryCurrent;
extern int GallerySelected;
extern int GalleryHasPhotos;
extern int GalleryPresent[kGalleryIds];
extern char GalleryCaption1[kGalleryIds][kGalleryCaptionSize];
extern char GalleryCaption2[kGalleryIds][kGalleryCaptionSize];
extern char GalleryCaption3[kGalleryIds][kGalleryCaptionSize];
extern char GalleryPaths[kGalleryIds][kGalleryPathSize];
extern int PrintState;  // 0 nothing, 1 print on the next frame, 2 printed
// Loads gallery photo id from its path into the menu's texture table; tests
// replace it.
extern void (*GalleryTextureLoader)(int id, const char* path);
extern volatile int GalleryUploadBusy;
// The upload's arguments, run without a shell (see BuildGalleryUploadArgs).
constexpr int kUploadArgs = 9;
constexpr int kUploadArgSize = 2400;
extern char GalleryUploadCommand[kUploadArgs][kUploadArgSize];

// ---- logic -------------------------------------------------------------------
// Hit test of one button in menu units (strict edges); hover and leave
// sounds once each, a press consumed and remembered in MenuButtonClicked.
void MenuButton(int id, int x1, int y1, int x2, int y2);
// The pointer in menu units (900 by 700), whole-number arithmetic.
int MenuPointerX();
int MenuPointerY();
// One menu step (every 0.01 s of game time while GameState is -100).
void UpdateMenu();
// Applies LastKey to player n's name while the name is being typed.
void EditPlayerName(int n);

// The zones of player n's panel at (x, y) for this frame (the page drawing
// calls it once per frame per panel, whether or not the panel is drawn).
struct PanelHover {
    bool join = false;       // the join / leave icon
    bool camera = false;     // the camera button (framed characters only)
    bool character = false;  // the golfer above the panel
    bool name = false;       // the name box
    bool ball = false;       // the ball letter
};
PanelHover PlayerPanelInput(int x, int y, int n);
// The character choice's 20 cells: the portrait under the pointer (1..20)
// or 0, with the hover and choice effects.
int CharacterChoiceInput();
// Cell of portrait p (1..20): its left and top edge.
void CharacterCell(int p, int* x, int* y);
// The photo booth's per-frame logic; returns 1 when the live picture should
// be grabbed and composed this frame.
int PhotoBoothInput();

// Gallery: reads the pictures folder (set-up step of the gallery page).
void ScanGallery();
// The place (px, py) of the k-th present photo of the grid (k from 0).
void GalleryGridPlace(int k, int* px, int* py);
// The wobble of a grid photo in degrees; the argument is computed in
// unsigned 32-bit arithmetic so that it wraps instead of overflowing.
float GalleryWobble(int px, int py);
// The grid's hit test of one photo at (px, py) while browsing; opens it on a
// press. Returns 1 while hovered.
int GalleryPhotoInput(int id, int px, int py);
// The upload's argument vector for GallerySelected into GalleryUploadCommand;
// returns the number of arguments. Blanks and "&" in the captions become "_".
int BuildGalleryUploadArgs(const char* host);
// The folder of the player and gallery photos, with a final "/".
const char* PicturesFolderPath(char* buffer, size_t size);

// Course intro: the length in steps of course 1..5.
int IntroLengthOf(int course);

#endif
