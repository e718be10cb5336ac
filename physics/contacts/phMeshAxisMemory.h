// phMeshAxisMemory: directions (in a mesh's frame) that kept a convex body
// off faces of that mesh in its last query. Each body carries one from step
// to step, so that a body that hardly moved rules out its faces cheaply; it
// changes how much work a query does, never what the query finds.
#ifndef PH_CONTACTS_MESH_AXIS_MEMORY_H
#define PH_CONTACTS_MESH_AXIS_MEMORY_H

#include "core/phVector.h"

class phBody;

struct phMeshAxisMemory {
    enum { kMaxAxes = 8 };
    const phBody* m_mesh = nullptr;  // the mesh body the directions belong to
    phVector m_axis[kMaxAxes];
    int m_count = 0;
};

#endif
