// phContactSolver: how two convex shapes touch, worked out on their
// Minkowski difference (points a - b, a on shape 0, b on shape 1). A stack
// record: the caller names the two bodies and shapes (their collision
// matrices place them), then
//   - CalcSeparatingPlane walks a tetrahedron of the difference towards the
//     origin and proves overlap (2) or finds a separating face (1);
//   - CalculateClipPlane expands the difference to its face nearest the
//     origin (the penetration direction and depth);
//   - CalculateContacts cuts both shapes by the plane midway through the
//     overlap and clips the two sections against each other.
// It also answers the time of impact along the relative motion and the
// closest points of separated shapes. Everything lives in fixed arrays; a
// query that would outgrow them falls back to the best answer found so far.
#ifndef PH_CONTACTS_CONTACT_SOLVER_H
#define PH_CONTACTS_CONTACT_SOLVER_H

#include "collision/phContactPoint.h"
#include "core/phMatrix.h"
#include "core/phVector.h"

class phBody;
class phCollisionBox;
class phConvexCollision;

class phContactSolver {
public:
    enum { kMaxVertices = 128, kMaxFacePlanes = 128, kMaxEdges = 512, kMaxQueue = 256, kMaxPolygon = 160 };

    // One half edge of the difference's hull; the edges of a face form a
    // cycle.
    struct phMinkEdge {
        short m_face;             // face plane index; -1 deleted face, -2 removed inside a deletion
        unsigned short m_vertex;  // origin vertex
        unsigned char m_mark;     // a queue entry refers to this edge
        phMinkEdge* m_twin;
        phMinkEdge* m_next;
        phMinkEdge* m_prev;
    };

    // Shape 1 is placed in shape 0's space by body 1's collision matrix
    // times the inverse of body 0's.
    phContactSolver(phBody* body0, const phConvexCollision* shape0, phBody* body1, const phConvexCollision* shape1);

    // 2: the difference holds the origin (the shapes overlap); 1: separated,
    // plane is an edge of the separating face; 0: the search failed.
    int CalcSeparatingPlane(phMinkEdge*& plane, const phVector& origin);
    int UpdateSeparatingPlane(phMinkEdge*& plane, const phVector& origin);
    // CalcSeparatingPlane's 2 for shapes that overlap, leaving the solver
    // ready for CalculateClipPlane; false for the others, and as soon as a
    // support plane of the difference leaves the origin more than `margin`
    // outside it: proving that two shapes are apart needs no separating
    // face, and the walk to the face takes most of its steps after the
    // difference has already been seen to miss the origin.
    bool Overlap(const phVector& origin, float margin);
    // An edge of the expanded difference's face nearest the origin (after
    // CalcSeparatingPlane answered 2), or null.
    phMinkEdge* CalculateClipPlane();
    // Contact points of that face, at most maxContacts; returns their number.
    int CalculateContacts(phMinkEdge* face, long long attribute, phContactPoint* contacts, int maxContacts);
    // The same for an overlap found some other way: unit n (shape 0's
    // space) the direction in which shape 1 lies deepest in shape 0, d the
    // plane's offset (minus the overlap along n), h the offset along n of
    // the plane midway through the overlap, and witness the point (shape
    // 0's space) taken when the two sections miss each other deep in.
    int ContactsAcross(const phVector& n, float d, float h, const phVector& witness, long long attribute,
                       phContactPoint* contacts, int maxContacts);
    // Clips two support polygons (world space) against each other.
    int CalculateConvexShapeIntersection(const phVector& normal, long long attribute, float penetration, int count0,
                                         const phVector* polygon0, int count1, const phVector* polygon1,
                                         phContactPoint* contacts, int maxContacts) const;
    // Time of impact along the bodies' predicted relative motion: timestep
    // in is the limit, out the time of the first contact (0 when the shapes
    // overlap already). Returns the number of contacts; 0 leaves timestep.
    int HullHullContinueContacts(float& timestep, phContactPoint* contacts, long long attribute, int maxContacts);
    // Closest points of separated shapes and the unit direction from shape
    // 0 to shape 1, in world space. 1 when found.
    int CalculateClosetPoints(phTriplex& point0, phTriplex& point1, phTriplex& normal);

    // A shape whose face lies within a hair of the cut plane rests on that
    // whole face. A plane through the middle of a shallow overlap crosses
    // such a face wherever the hair of tilt puts it and keeps only a sliver
    // beyond the crossing: a cube sliding down a slope then stands on its
    // front edge, tips and rocks. The face counts as flat when the shape's
    // section half a contact depth (1/256) inside its extreme point along
    // `toward` (the unit direction to the other shape, in the shape's
    // space) has at least 0.6 of the area of the section a whole contact
    // depth inside: a flat face barely grows as the cut goes deeper, an
    // edge or a corner grows with the depth itself (0.5 or less). Returns
    // the deeper section (cut normal `cut`, the shape's space), or 0 when
    // the shape is not flat there, and always for shapes other than boxes
    // and hulls.
    static int FlatSection(const phConvexCollision* shape, const phVector& toward, const phVector& cut, phVector* out);

    // `placed` seen from `frame` (both taken as rigid placements).
    static phMatrix RelativeMatrix(const phMatrix& placed, const phMatrix& frame);

    // The 14 directions the start tetrahedron is built from: the cube's
    // diagonals, then the axes.
    static const phVector* const s_searchDirections;

    const phMatrix& GetMatrix() const { return m_matrix; }
    // The plane of the face an edge belongs to (unit normal, offset), in
    // shape 0's space: after CalcSeparatingPlane answered 1, shape 0 lies
    // on the plane's negative side and shape 1 on its positive side.
    const phVector& GetFacePlane(const phMinkEdge* edge) const { return m_plane[edge->m_face]; }
    int GetVertexCount() const { return m_vertexCount; }

private:
    phContactSolver(const phContactSolver&) = delete;
    phContactSolver& operator=(const phContactSolver&) = delete;

    struct QueueEntry {
        float m_key;
        phMinkEdge* m_edge;
    };
    struct Face {
        phVector m_plane;
        phVector m_diff[3];
        phVector m_sum[3];
    };

    // The difference's support point along dir (shape 0's space) into slot
    // index of both vertex arrays.
    void Support(const phVector& dir, int index);
    // The same along search direction `direction`, shape 0's point kept;
    // true when Overlap runs and the point proves the shapes apart.
    bool SearchSupport(int direction, int index, const phVector& origin);
    // ... given shape 0's point a and the direction back (the opposite of
    // dir, in shape 1's space).
    void SupportFrom(const phVector& a, const phVector& back, int index);
    float Triple(int i0, int i1, int i2, int i3) const;
    void SwapVertices(int a, int b);
    void BuildTetrahedronEdges();
    // The unit normal of tetrahedron face f (false when degenerate).
    bool TetraFaceNormal(int f, phVector& n) const;
    // The four faces' at once: their normals, which have one, and the
    // origin's distances from them.
    void TetraFaceNormals(const phVector& origin, phVector normals[4], bool usable[4], float distances[4]) const;
    void TetraFacePlane(int f, const phVector& n);

    phMinkEdge* AllocEdge();
    void FreeEdge(phMinkEdge* edge);
    int AllocPlane();
    void FreePlane(int index);
    // The plane of the face holding the edge (written into its three edges);
    // queued unless degenerate. False when the queue is full.
    bool MakeFace(phMinkEdge* edge, int plane);
    // The same given the face's unit normal, as MakeFace finds it.
    bool MakeFace(phMinkEdge* edge, int plane, const phVector& n);
    bool Push(float key, phMinkEdge* edge);
    phMinkEdge* Pop();
    bool Expand(phMinkEdge* face, int vertex);
    void SaveFace(const phMinkEdge* edge, Face& face) const;
    phMinkEdge* UseFallback(phMinkEdge* edge, const Face& face);
    // The vertices of the face CalculateContacts works on.
    void SetFaceVertices(int v0, int v1, int v2);
    phVector WitnessMidpoint() const;

    phMatrix m_matrix;
    phBody* m_body0;
    phBody* m_body1;
    const phConvexCollision* m_shape0;
    const phConvexCollision* m_shape1;
    // The shapes again when they are boxes (else null): their supports
    // inline, without the virtual call.
    const phCollisionBox* m_box0;
    const phCollisionBox* m_box1;
    int m_edgeCount;
    int m_vertexCount;
    int m_planeCount;
    int m_queueCount;
    int m_freePlaneCount;
    int m_freeEdgeCount;
    phMinkEdge* m_freeEdges;
    phVector m_diff[kMaxVertices];
    phVector m_sum[kMaxVertices];
    phVector m_plane[kMaxFacePlanes];
    phMinkEdge m_edges[kMaxEdges];
    QueueEntry m_queue[kMaxQueue];
    short m_freePlanes[kMaxFacePlanes];
    int m_faceVertex[3];
    // Bit i: entry i of the two arrays below holds shape 0's point along
    // search direction i and that direction reversed in shape 1's space.
    unsigned m_searchKnown;
    // The start tetrahedron's unit face normals as the overlap test last
    // measured them (bit f of m_tetraKnown: face f's is usable), valid
    // from its answer 2 until the expansion starts from them.
    phVector m_tetraNormal[4];
    // The expansion's rim edges by origin vertex, null between expansions
    // for the vertices made so far.
    phMinkEdge* m_rimByOrigin[kMaxVertices];
    unsigned char m_tetraKnown;
    bool m_tetraValid;
    // Overlap's margin while it runs; 0: walk to the separating face.
    float m_apartMargin;
    phVector m_searchSupport[14];
    phVector m_searchBack[14];
};

#endif
