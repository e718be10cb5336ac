// phConvexMassData: B. Mirtich's polyhedral mass-property integrals. Faces of
// a closed polyhedron, wound outward, are added one at a time; the running
// sums give the volume, the first and second moments and the products of
// inertia. The sums are kept as the method accumulates them: the first
// moments doubled, the second moments tripled and the products doubled.
#ifndef PH_COLLISION_CONVEX_MASS_DATA_H
#define PH_COLLISION_CONVEX_MASS_DATA_H

struct phConvexMassData {
    phConvexMassData() : m_T0(0.0), m_T1{}, m_T2{}, m_TP{} {}

    // One planar convex face: `count` points of three packed floats in loop
    // order. A face whose normal is degenerate adds nothing.
    void AddInertia(int count, const float* vertices);

    double m_T0;     // volume
    double m_T1[3];  // x, y, z moments (doubled)
    double m_T2[3];  // xx, yy, zz moments (tripled)
    double m_TP[3];  // xy, yz, zx products (doubled)
};

class phVector;

// Inertia per unit mass about the centre of mass, and that centre, from a
// volume with its inertia sums (yy + zz, xx + zz, xx + yy) and first moments
// as the integrator accumulates them (x, y, z of both outputs written).
void phInertiaFromMassSums(float volume, const phVector& inertiaSums, const phVector& firstMoments, phVector& inertia,
                           phVector& origin);

#endif
