/*
 * Turns an eye, a target and a field of view into GL matrices and the globals that describe the
 * view. Both camera setters go through ApplyView and differ only in the up vector, while
 * ReapplyViewCamera feeds the recorded values back in.
 */
#include "render/ViewCamera.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "game/Maths.h"
#include "game/Prefs.h"
#include "render/Frustum.h"

namespace {

// Pops the current matrix of the mode. A stack that holds only its bottom
// matrix is left as it is (the graphics library would do the same, but it
// would also record a stack-underflow error every frame).
void PopMatrixOf(GLenum mode) {
    GLenum depthQuery = GL_MODELVIEW_STACK_DEPTH;
    if (mode == GL_PROJECTION) depthQuery = GL_PROJECTION_STACK_DEPTH;
    if (mode == GL_TEXTURE) depthQuery = GL_TEXTURE_STACK_DEPTH;
    GLint depth = 1;
    glGetIntegerv(depthQuery, &depth);
    // glPopMatrix acts on the current matrix mode, so the caller must have selected that mode
    // already; the argument only picks which depth is queried.
    if (depth > 1) glPopMatrix();
}

void ApplyView(float tx, float ty, float tz, float ex, float ey, float ez, float fov, float upY, float upZ) {
    // Looking along +x gives 270, along -z 360.
    CameraHeading = static_cast<float>(270.0 - std::atan2(tz - ez, tx - ex) * kRadToDeg);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_DEPTH_TEST);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    PopMatrixOf(static_cast<GLenum>(mode));

    ViewTarget[0] = tx;
    ViewTarget[1] = ty;
    ViewTarget[2] = tz;
    ViewEye[0] = ex;
    ViewEye[1] = ey;
    ViewEye[2] = ez;
    ViewFov = fov;

    glMatrixMode(GL_PROJECTION);
    PopMatrixOf(GL_PROJECTION);
    // With the pop above, this keeps the projection stack from growing on each call.
    glPushMatrix();
    glLoadIdentity();
    const int height = SCREENheight > 0 ? SCREENheight : 1;
    gluPerspective(fov, static_cast<double>(SCREENwidth) / height, 1.0, 2500.0);

    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(ex, ey, ez, tx, ty, tz, 0, upY, upZ);

    SkyCenter[0] = ex;
    SkyCenter[1] = ez;
    ExtractFrustumPlanes(FrustumPlanes);
    // GL transforms a light position by the modelview matrix of the moment, so this must follow
    // gluLookAt to stay fixed in the world.
    const GLfloat sun[4] = {50, 500, 50, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
}

}  // namespace

void SetViewCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov) {
    ApplyView(tx, ty, tz, ex, ey, ez, fov, 1, 0);
}

// Roll is not recorded, so after SetPhotoCamera this gives a level horizon.
void ReapplyViewCamera() {
    SetViewCamera(ViewTarget[0], ViewTarget[1], ViewTarget[2], ViewEye[0], ViewEye[1], ViewEye[2], ViewFov);
}

void SetPhotoCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov, float roll) {
    const double r = roll * 0.0174533;
    ApplyView(tx, ty, tz, ex, ey, ez, fov, static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)));
}
