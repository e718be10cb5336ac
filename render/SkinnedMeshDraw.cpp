/*
 * Draws skinned meshes from their already posed vertex arrays, either textured or in one flat
 * colour, and can show the skeleton behind them. The drawers look a slot number up through MeshAt
 * and return without touching GL when it is out of range. MultShadowProjection is separate: it
 * changes the current matrix so that whatever is drawn next is flattened onto the ground.
 */
#include "render/SkinnedMeshDraw.h"

#include <GL/gl.h>

#include <cmath>

#include "render/PlayView.h"

namespace {

const SkinnedMesh* MeshAt(int slot) { return slot >= 0 && slot < kSkinnedMeshSlots ? &SkinnedMeshes[slot] : nullptr; }

// Accepts null, so the result of MeshAt can be passed straight in.
bool Drawable(const SkinnedMesh* m) {
    return m && m->vertexCount > 0 && m->skinnedVertices && m->uvs && m->indices && m->triangleCount > 0;
}

}  // namespace

void DrawSkinnedMesh(int mesh, int) {
    const SkinnedMesh* m = MeshAt(mesh);
    if (!Drawable(m)) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexCoordPointer(2, GL_FLOAT, 0, m->uvs.get());
    glVertexPointer(3, GL_FLOAT, 0, m->skinnedVertices.get());
    glDrawElements(GL_TRIANGLES, 3 * m->triangleCount, GL_UNSIGNED_SHORT, m->indices.get());
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    TrianglesDrawn += m->triangleCount;
}

// Leaves the current colour white and texturing on, whatever they were before the call.
void DrawSkinnedMeshFlat(int mesh, float r, float g, float b) {
    const SkinnedMesh* m = MeshAt(mesh);
    if (!Drawable(m)) return;
    glColor4f(r, g, b, 1);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m->skinnedVertices.get());
    glDrawElements(GL_TRIANGLES, 3 * m->triangleCount, GL_UNSIGNED_SHORT, m->indices.get());
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    TrianglesDrawn += m->triangleCount;
}

void DrawSkeleton(int mesh) {
    const SkinnedMesh* m = MeshAt(mesh);
    if (!m) return;
    glDisable(GL_TEXTURE_2D);
    for (int b = 1; b <= m->boneCount && b < kSkinnedBones; b++) {
        // The bone runs along its local x axis, with its waist at a tenth of the length. A length
        // of 12.7 gives L = 12 and w = 1.2, while one below 1 gives 0 and collapses to a point.
        const float L = std::floor(m->bones[b].length), w = 0.1f * L;
        const float waist[4][3] = {{w, w, w}, {w, -w, w}, {w, -w, -w}, {w, w, -w}};
        glPushMatrix();
        glMultMatrixf(m->bones[b].Matrix);
        glBegin(GL_TRIANGLES);
        for (int k = 0; k < 4; k++) {
            const float* p = waist[k];
            const float* q = waist[(k + 1) % 4];
            glVertex3f(0, 0, 0);
            glVertex3fv(q);
            glVertex3fv(p);
            glVertex3fv(p);
            glVertex3fv(q);
            glVertex3f(L, 0, 0);
        }
        // The waist, from both sides.
        for (int side = 0; side < 2; side++) {
            const int o[4] = {0, side ? 3 : 1, 2, side ? 1 : 3};
            glVertex3fv(waist[o[0]]);
            glVertex3fv(waist[o[1]]);
            glVertex3fv(waist[o[2]]);
            glVertex3fv(waist[o[0]]);
            glVertex3fv(waist[o[2]]);
            glVertex3fv(waist[o[3]]);
        }
        glEnd();
        glPopMatrix();
    }
    glEnable(GL_TEXTURE_2D);
}

void MultShadowProjection() {
    const float x = ShadowLight[0], y = ShadowLight[1], z = ShadowLight[2];
    // Column-major projection from a light at (x, y, z) onto the plane of height 0. A point's w
    // becomes y minus its height, so it must lie below the light. With the light at (0, 10, 0),
    // the point (2, 5, 0) becomes (20, 0, 0, 5), which is (4, 0, 0) after the divide.
    const float m[16] = {y, 0, 0, 0, -x, 0, -z, -1, 0, 0, y, 0, 0, 0, 0, y};
    glMultMatrixf(m);
}
