// The frame render of the play view and its passes.
//
// RenderPlayView draws the 3D view of one frame of play: the ground-shadow
// texture, the camera for the state of play, at most one 256 by 256
// off-screen pass (the mirrored reflection or the scene texture that the
// glass and water programs read, alternating), the main scene and the
// physics debug view. The HUD goes on top (frontend/PlayFrame.h).
#ifndef ZIBRO_RENDER_PLAYVIEW_H
#define ZIBRO_RENDER_PLAYVIEW_H

#include "game/GameState.h"  // PassToggle

extern float GolferEyeDistance;  // horizontal distance from the golfer to the applied eye
extern int ShadingAllowed;       // 1 when UseShader may bind programs (0 in the reflection)
extern int OffscreenPass;        // 1 while a 256 by 256 pass draws
extern int TrianglesDrawn;       // triangles of the frame, summed by the drawers
extern int DynDebug;             // developer toggle: outline every collision polygon
extern int DebugBoxes;           // developer toggle: boxes around the groups
// 1 (the default): the main pass draws the sky after the ball and the
// course's covering groups, so that its hidden pixels are not shaded; 0
// draws it first. Both give the same picture.
extern int SkyAfterCourse;
// 1 (the default): the ground shadow's clouds are composed only over the
// texels the play view reads (ComposePlayShadow); 0 over the whole target.
// Both give the same picture.
extern int CloudsWhereRead;

// 1 (the default) when what is drawn over the play view reads the blurred
// scene (render targets 1 and 2): the blur or glow veil, the effects view.
// The frame's drawer sets it before RenderPlayView.
extern int OverlayReadsSceneTexture;
// Whether anything drawn in this frame after the off-screen pass reads the
// blurred scene: the overlay (OverlayReadsSceneTexture) or a program of the
// main pass (glass, river, lava). Needs the frame's view camera applied. A
// frame whose turn for the scene texture comes while this is false leaves
// that pass out.
bool FrameReadsSceneTexture();
// The frame's ground shadow (ComposeShadowTexture, render/GroundShadow.h),
// its clouds only where the play view can read them when that is known.
void ComposePlayShadow();
// Draws the 3D play view of one frame and leaves the alpha test at 0.3 for
// the overlay. Needs a current GL context of SCREENwidth by SCREENheight.
// markCover, when given, runs just before the main scene on its cleared
// depth buffer: the pixels it gives depth 0 (those the overlay will cover
// wholly) fail the scene's depth test and are not drawn.
void RenderPlayView(void (*markCover)() = nullptr);
// The sky, the ball and the course of a pass, in the order that shades the
// fewest pixels for the same picture: sky, ball, course; or, when the ball
// and the first groups of the course hide what lies behind them, ball, those
// groups, sky, the rest. drawSky draws the sky in the current colour (read
// before the ball), drawBall the ball; the course is drawn in white.
void DrawSkyBallAndCourse(void (*drawSky)(), void (*drawBall)());
// The three scene passes (also used by the hole photo).
void RenderScene();
void RenderReflection();
void RenderSceneTexture();

// The off-screen pass a frame runs, decided by RenderPlayView.
enum class OffscreenKind { None, SceneTexture, Reflection, ReflectionAtDetail4 };
// Flips PassToggle and returns which pass runs for the shader support and
// detail level.
OffscreenKind ScheduleOffscreenPass(int shadersEnabled, int details);

// The golfer transform shared by every golfer draw: translate to
// GolferPosition, scale 0.035, turn by 90 + Shoot_Angle about (0, -1, 0).
void ApplyGolferTransform();
// 1 when the golfer's sphere (radius 5.5) is in the frustum.
int GolferVisible();

#endif
