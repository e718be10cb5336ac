// The physics debug view: the outline of every collision polygon.
#include "game/PhysicsSetup.h"
#include "render/GlExt.h"
#include "render/SceneParts.h"

void DrawCollisionPolygon(const DynBody*, int vertexCount, const float* vertices, int) {
    if (vertexCount < 2 || !vertices) return;
    // A closed outline: each vertex joined to the one before it, starting
    // from the last.
    const float* previous = vertices + 3 * (vertexCount - 1);
    for (int i = 0; i < vertexCount; i++) {
        const float* v = vertices + 3 * i;
        glVertex3fv(previous);
        glVertex3fv(v);
        previous = v;
    }
}

void DrawBodyCollision(const DynBody* body) { DynBodyForEachPolygonDo(body, DrawCollisionPolygon); }

void DrawPhysicsDebug() {
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    glColor3f(1, 1, 0);
    if (PhysicsWorld) DynWorldForEachBodyDo(PhysicsWorld, DrawBodyCollision);
    glColor3f(1, 1, 1);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}
