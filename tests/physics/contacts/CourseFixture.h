// A course built as a tree collision for the contact tests: a floor at
// y = 0 of n x n square cells of the given side (1 by default), each made of
// two triangles (the seams a ball crosses) or one big quad of the same size,
// and optionally a wall at x = 0 facing +x (attribute 5) whose top slopes
// from y = 1 down to the floor. And the game's gravity for the bodies on it.
#ifndef TESTS_PHYSICS_CONTACTS_COURSE_FIXTURE_H
#define TESTS_PHYSICS_CONTACTS_COURSE_FIXTURE_H

#include "Dyn.h"

// The game's gravity on a body.
inline void CourseGravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0, -25.8f * mass, 0};
    DynBodySetForce(body, force);
}

inline DynCollision* MakeCourseFloor(const DynWorld* world, int n, bool seams, int attribute, bool wall,
                                     float cell = 1.0f) {
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    if (seams) {
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                const float x = static_cast<float>(i) * cell, z = static_cast<float>(j) * cell;
                const float a[9] = {x, 0, z, x, 0, z + cell, x + cell, 0, z + cell};
                const float b[9] = {x, 0, z, x + cell, 0, z + cell, x + cell, 0, z};
                DynTreeCollisionAddFace(tree, 3, a, 12, attribute);
                DynTreeCollisionAddFace(tree, 3, b, 12, attribute);
            }
    } else {
        const float s = static_cast<float>(n) * cell;
        const float quad[12] = {0, 0, 0, 0, 0, s, s, 0, s, s, 0, 0};
        DynTreeCollisionAddFace(tree, 4, quad, 12, attribute);
    }
    if (wall) {
        const float side[9] = {0, 0, 0, 0, 1, 0, 0, 0, static_cast<float>(n) * cell};
        DynTreeCollisionAddFace(tree, 3, side, 12, 5);
    }
    DynTreeCollisionEndBuild(tree, 0);
    return tree;
}

#endif
