// The play view of a frame: RenderPlayView and the state the passes share.
#include <cmath>

#include "game/Ball.h"
#include "game/Elements.h"
#include "game/FrameCamera.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/Input.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "render/Frustum.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/PlayView.h"
#include "render/RenderTargets.h"
#include "render/SceneParts.h"
#include "render/Shaders.h"
#include "render/ViewCamera.h"

float GolferEyeDistance = 0;
int ShadingAllowed = 1;
int OffscreenPass = 0;
int TrianglesDrawn = 0;
int DynDebug = 0;
int DebugBoxes = 0;
int SkyAfterCourse = 1;
int CloudsWhereRead = 1;
int OverlayReadsSceneTexture = 1;

OffscreenKind ScheduleOffscreenPass(int shadersEnabled, int details) {
    PassToggle = 1 - PassToggle;
    if (shadersEnabled != 1 || details < 1) return OffscreenKind::None;
    if (details == 1) return OffscreenKind::ReflectionAtDetail4;
    return PassToggle == 0 ? OffscreenKind::SceneTexture : OffscreenKind::Reflection;
}

void ApplyGolferTransform() {
    glTranslatef(GolferPosition[0], GolferPosition[1], GolferPosition[2]);
    glScalef(0.035f, 0.035f, 0.035f);
    glRotatef(90 + Shoot_Angle, 0, -1, 0);
}

int GolferVisible() {
    return SphereInFrustum(FrustumPlanes, GolferPosition[0], GolferPosition[1], GolferPosition[2], 5.5f);
}

namespace {

void ApplyDeveloperCamera() {
    if (DebugMode == 1) {
        const float a = DevCamYaw - 90;
        SetViewCamera(DevCamX + 70 * CosDeg(a), 0.7f * DevCamY - 10, DevCamZ + 70 * SinDeg(a), DevCamX, DevCamY,
                      DevCamZ, 50);
    } else if (DebugMode == 2) {
        const float a = AnimAngle;
        SetViewCamera(0, -10, 0, DevCamZ * SinDeg(a), DevCamY, DevCamZ * CosDeg(a), 110);
    }
}

// Whether a group of the kind, drawn in the main pass, binds a program that
// reads the blurred scene: the glass (whose course-4 look reads a sphere map
// instead), the river and the lava.
bool KindReadsSceneTexture(int kind) { return (kind == 3 && Current_theme != 4) || kind == 20 || kind == 22; }

// Whether the main pass reads the blurred scene: a glass, river or lava
// group of the course in view, or a glass group in any other object (the
// elements move: wherever they are, they count).
bool MainPassReadsSceneTexture() {
    for (int i = 0; i < SortedGroupCount && i < kMaxSortedGroups; i++) {
        const int g = SortedGroupList[i].Group;
        if (g < 1 || g >= kMaxGroups || !KindReadsSceneTexture(GroupTable[g].Kind)) continue;
        const ObjGroup& group = GroupTable[g];
        if (SphereInFrustum(FrustumPlanes, group.CentreX, group.CentreY, group.CentreZ, group.Radius)) return true;
    }
    if (Current_theme == 4) return false;
    for (int slot = 0; slot < kMaxObjectSlots; slot++) {
        if (slot == 1) continue;
        const int last = ObjectTable[slot].LastGroup < kMaxGroups ? ObjectTable[slot].LastGroup : kMaxGroups - 1;
        for (int g = ObjectTable[slot].FirstGroup < 1 ? 1 : ObjectTable[slot].FirstGroup; g <= last; g++)
            if (GroupTable[g].Kind == 3) return true;
    }
    return false;
}

void DrawSceneTexture() {
    ShadingAllowed = 1;
    RenderSceneTexture();
}

}  // namespace

void ComposePlayShadow() {
    // The clouds are composed only where the slots the play view draws
    // read the shadow, by their groups' recorded coordinates. Without the
    // programs the water and the fallbacks may read it from anywhere, so
    // all of it is composed.
    int reads[4];
    const bool bounded = CloudsWhereRead == 1 && ShadersEnabled() == 1 && gamedetails > 0 && PlayViewShadowReads(reads);
    ComposeShadowTexture(bounded ? reads : nullptr);
}

bool FrameReadsSceneTexture() { return OverlayReadsSceneTexture || MainPassReadsSceneTexture(); }

void RenderPlayView(void (*markCover)()) {
    const float dx = GolferPosition[0] - ViewEye[0], dz = GolferPosition[2] - ViewEye[2];
    GolferEyeDistance = std::sqrt(dx * dx + dz * dz);
    glClear(GL_DEPTH_BUFFER_BIT);
    glAlphaFunc(GL_GREATER, 0.6f);
    TrianglesDrawn = 0;

    UpdateBallPosition();
    ComposePlayShadow();
    UpdateFrameCamera();
    TrackPlayViewDrawing(true);

    SetViewCamera(CameraTarget[0], CameraTarget[1], CameraTarget[2], CameraEye[0], CameraEye[1], CameraEye[2],
                  CameraFov);
    ApplyDeveloperCamera();

    ShadingAllowed = 0;
    switch (ScheduleOffscreenPass(ShadersEnabled(), gamedetails)) {
        case OffscreenKind::SceneTexture:
            // Nothing this frame reads the blurred scene: its pass is left
            // out, and the light trail starts afresh when it is next drawn.
            if (FrameReadsSceneTexture())
                DrawSceneTexture();
            else
                RestartSceneTrail();
            break;
        case OffscreenKind::Reflection:
            RenderReflection();
            // Read again after frames without it: drawn now as well, so
            // that nothing shows the blurred scene of long ago.
            if (SceneTrailRestarts() && FrameReadsSceneTexture()) DrawSceneTexture();
            break;
        case OffscreenKind::ReflectionAtDetail4:
            // The reflection draws the elements as at the highest detail.
            gamedetails = 4;
            RenderReflection();
            gamedetails = 1;
            break;
        case OffscreenKind::None: break;
    }

    ShadingAllowed = 1;
    ReapplyViewCamera();
    glClear(GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, SCREENwidth, SCREENheight);
    UpdateHoleCover();  // the closed hole's cover, where the scene draws it
    if (markCover) markCover();
    RenderScene();
    if (DynDebug == 1) DrawPhysicsDebug();
    TrackPlayViewDrawing(false);
    glAlphaFunc(GL_GREATER, 0.3f);
}
