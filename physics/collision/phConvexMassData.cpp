// Mass properties of convex shapes: the integrator and the generic volume,
// inertia and volume-below-a-plane queries that integrate a shape's faces.
#include "collision/phConvexMassData.h"

#include "collision/phCollision.h"
#include "collision/phSection.h"
#include "core/phScratch.h"
#include "world/phBody.h"

#include <cmath>
#include <cstring>

// Turns a shape's faces into volume, centre and inertia through the divergence theorem: each flat
// face adds surface integrals, which over a closed surface equal volume integrals.
// ConvexMassProperties gets the faces by running DebugCollision on a temporary body, while
// VolumeBelowPlaneKernel first clips them to a plane and adds a cap. AddInertia only accumulates,
// so the totals mean something once the whole closed surface is in, wound outwards. Constant
// factors stay in the sums: m_T1 is twice the first moments, m_T2 three times the integrals of
// squares and m_TP twice the products, and the code that uses the sums has to allow for that.
void phConvexMassData::AddInertia(int count, const float* v) {
    if (count < 3) return;
    // Face plane from its first three points.
    double p0[3] = {v[0], v[1], v[2]};
    double e1[3] = {v[3] - p0[0], v[4] - p0[1], v[5] - p0[2]};
    double e2[3] = {v[6] - p0[0], v[7] - p0[1], v[8] - p0[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // The squared cross product is near zero for a sliver or for three points in line, and
    // normalising it would blow up. The negated test also turns away NaN. Only the first three
    // points count, so a face that starts with three points in line is skipped whole.
    if (!(n2 > 1.0e-8)) return;
    double len = std::sqrt(n2);
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
    double w = -(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]);

    // The face is projected along its largest normal component. For a unit normal that component
    // is at least about 0.577 in size, so the divisions by n[C] below stay well behaved.
    int C;
    if (std::fabs(n[0]) > std::fabs(n[1]) && std::fabs(n[0]) > std::fabs(n[2]))
        C = 0;
    else
        C = std::fabs(n[1]) > std::fabs(n[2]) ? 1 : 2;
    // A, B and C stay in cyclic order, so the sign of the projected area agrees with the sign of
    // n[C]. Swapping A and B would flip every integral.
    int A = (C + 1) % 3;
    int B = (A + 1) % 3;

    // Projection integrals over the edges in the A-B plane.
    double P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
    // Green's theorem turns each area integral into a sum over the edges, with the last point
    // joined back to the first. For the unit square (0,0), (1,0), (1,1), (0,1) only the second
    // edge adds to P1, giving 2, and the halving below makes it the area 1.
    for (int i = 0; i < count; i++) {
        const float* q0 = v + 3 * i;
        const float* q1 = v + 3 * ((i + 1) % count);
        double a0 = q0[A], b0 = q0[B], a1 = q1[A], b1 = q1[B];
        double da = a1 - a0, db = b1 - b0;
        double a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        double b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        double b1_2 = b1 * b1, b1_3 = b1_2 * b1;
        double C1 = a1 + a0;
        double Ca = a1 * C1 + a0_2, Caa = a1 * Ca + a0_3, Caaa = a1 * Caa + a0_4;
        double Cb = b1 * (b1 + b0) + b0_2, Cbb = b1 * Cb + b0_3, Cbbb = b1 * Cbb + b0_4;
        double Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
        double Caab = a0 * Cab + 4 * a1_3, Kaab = a1 * Kab + 4 * a0_3;
        double Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
        double Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;
        P1 += db * C1;
        Pa += db * Ca;
        Paa += db * Caa;
        Paaa += db * Caaa;
        Pb += da * Cb;
        Pbb += da * Cbb;
        Pbbb += da * Cbbb;
        Pab += db * (b1 * Cab + b0 * Kab);
        Paab += db * (b1 * Caab + b0 * Kaab);
        Pabb += da * (a1 * Cabb + a0 * Kabb);
    }
    P1 /= 2.0;
    Pa /= 6.0;
    Paa /= 12.0;
    Paaa /= 20.0;
    Pb /= -6.0;
    Pbb /= -12.0;
    Pbbb /= -20.0;
    Pab /= 24.0;
    Paab /= 60.0;
    Pabb /= -60.0;

    // Face integrals.
    double k1 = 1.0 / n[C], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
    double na = n[A], nb = n[B];
    // Dividing by n[C] scales projected area back to true face area. For a face wound the other
    // way both factors are negative, so the result keeps its sign.
    double Fa = k1 * Pa;
    double Fb = k1 * Pb;
    // The C coordinate is replaced by the plane equation, c = -(na * a + nb * b + w) / n[C], so
    // the integrals with C need nothing beyond the projected ones.
    double Fc = -k2 * (na * Pa + nb * Pb + w * P1);
    double Faa = k1 * Paa;
    double Fbb = k1 * Pbb;
    double Fcc = k3 * (na * na * Paa + 2 * na * nb * Pab + nb * nb * Pbb + w * (2 * (na * Pa + nb * Pb) + w * P1));
    double Faaa = k1 * Paaa;
    double Fbbb = k1 * Pbbb;
    double Fccc = -k4 * (na * na * na * Paaa + 3 * na * na * nb * Paab + 3 * na * nb * nb * Pabb + nb * nb * nb * Pbbb +
                         3 * w * (na * na * Paa + 2 * na * nb * Pab + nb * nb * Pbb) +
                         w * w * (3 * (na * Pa + nb * Pb) + w * P1));
    double Faab = k1 * Paab;
    double Fbbc = -k2 * (na * Pabb + nb * Pbbb + w * Pbb);
    double Fcca =
        k3 * (na * na * Paaa + 2 * na * nb * Paab + nb * nb * Pabb + w * (2 * (na * Paa + nb * Pab) + w * Pa));

    // Volume is taken from the x direction alone. For a unit cube with one corner at the origin
    // only the face at x = 1 contributes, and it adds 1.
    m_T0 += n[0] * (A == 0 ? Fa : (B == 0 ? Fb : Fc));
    m_T1[A] += na * Faa;
    m_T1[B] += nb * Fbb;
    m_T1[C] += n[C] * Fcc;
    m_T2[A] += na * Faaa;
    m_T2[B] += nb * Fbbb;
    m_T2[C] += n[C] * Fccc;
    m_TP[A] += na * Faab;
    m_TP[B] += nb * Fbbc;
    m_TP[C] += n[C] * Fcca;
}

namespace {

// The face enumeration reaches the integrator through the temporary body's
// user data: the face callback has no context of its own.
void AddFaceToMassData(const DynBody* body, int count, const float* face, int) {
    static_cast<phConvexMassData*>(phBody::FromHandle(body)->m_userData)->AddInertia(count, face);
}

}  // namespace

// The identity placement keeps any body transform out of the result. The mass is that of the faces
// DebugCollision emits, so a curved shape is measured by its triangles. The returned sums keep
// their factors of two and three; phInertiaFromMassSums removes those it uses.
float phConvexCollision::ConvexMassProperties(phVector& inertiaSums, phVector& crossSums,
                                              phVector& firstMoments) const {
    phConvexMassData mass;
    phBody placement;
    placement.m_matrix = phGetIdentityMatrix();
    placement.m_userData = &mass;
    DebugCollision(placement, AddFaceToMassData);
    firstMoments = phVector(static_cast<float>(mass.m_T1[0]), static_cast<float>(mass.m_T1[1]),
                            static_cast<float>(mass.m_T1[2]), 1.0f);
    crossSums = phVector(static_cast<float>(mass.m_TP[0]), static_cast<float>(mass.m_TP[1]),
                         static_cast<float>(mass.m_TP[2]), 1.0f);
    inertiaSums =
        phVector(static_cast<float>(mass.m_T2[1] + mass.m_T2[2]), static_cast<float>(mass.m_T2[0] + mass.m_T2[2]),
                 static_cast<float>(mass.m_T2[0] + mass.m_T2[1]), 1.0f);
    return static_cast<float>(mass.m_T0);
}

float phConvexCollision::GetVolume() const {
    phVector inertiaSums, crossSums, firstMoments;
    return ConvexMassProperties(inertiaSums, crossSums, firstMoments);
}

void phConvexCollision::CalculateInertia(phVector& inertia, phVector& origin) const {
    phVector sums, cross, moments;
    float volume = ConvexMassProperties(sums, cross, moments);
    phInertiaFromMassSums(volume, sums, moments, inertia, origin);
}

void phInertiaFromMassSums(float volume, const phVector& inertiaSums, const phVector& firstMoments, phVector& inertia,
                           phVector& origin) {
    // A shape with almost no volume keeps finite numbers.
    const float k = volume >= 0.001f ? 1.0f / volume : 999.99994f;
    // The half undoes the doubled first moments, leaving the centre of mass.
    const phVector r = firstMoments.Scale(0.5f * k);
    const float third = k / 3.0f;
    // Inertia per unit of mass, moved from the frame's origin to the centre of mass by the
    // parallel axis rule. A cube of side 2 about the origin has volume 8 and an x sum of 16, so
    // this gives 16 / 24 = 2/3.
    inertia.x = third * inertiaSums.x - (r.z * r.z + r.y * r.y);
    inertia.y = third * inertiaSums.y - (r.z * r.z + r.x * r.x);
    inertia.z = third * inertiaSums.z - (r.y * r.y + r.x * r.x);
    origin.x = r.x;
    origin.y = r.y;
    origin.z = r.z;
}

// Works in the frame of m_vertex, where a negative distance means below. Returns twice the first
// moments in x, y, z and the volume in w, so callers must halve and divide to get a centre.
phVector phConvexCollision::VolumeBelowPlaneKernel(const phVector& normal, float d) const {
    if (!m_vertexCount || !m_edgeCount) return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    phScratchArray<float, 256> s(m_vertexCount);
    bool anyAbove = false, anyBelow = false, allAbove = true, allBelow = true;
    for (int i = 0; i < m_vertexCount; i++) {
        float dist = normal.Dot(m_vertex[i]) + d;
        if (dist > 1.0e-5f) {
            anyAbove = true;
            allBelow = false;
        } else if (dist < -1.0e-5f) {
            anyBelow = true;
            allAbove = false;
        } else {
            // Vertices within the tolerance are snapped onto the plane. They are then kept as
            // points of the clipped face, and their edges give no crossing that would nearly
            // repeat them.
            dist = 0.0f;
            allAbove = allBelow = false;
        }
        s[i] = dist;
    }
    if (allAbove) return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    if (allBelow) {
        // m_centreOfMass.w holds the whole volume. The doubling matches the scale of m_T1, so both
        // ways out return the same kind of sum.
        float v = m_centreOfMass.w;
        return phVector(2.0f * v * m_centreOfMass.x, 2.0f * v * m_centreOfMass.y, 2.0f * v * m_centreOfMass.z, v);
    }

    phConvexMassData mass;
    // Each face clipped to its part below the plane.
    phScratchArray<float, 3 * 128> clipped(3 * 2 * (m_edgeCount + 1));
    // An edge adds at most its start point and one crossing, which is why the buffer has room for
    // two points per edge. Distances -1, -1, 1, 1 round a quad give two vertices and two
    // crossings, still in winding order. Faces left with fewer than three points are dropped by
    // AddInertia.
    ForEachFace([&](const phConvexSimplexEdge* first) {
        int count = 0;
        const phConvexSimplexEdge* e = first;
        do {
            int a = e->m_vertex, b = e->m_next->m_vertex;
            const phVector& pa = m_vertex[a];
            if (s[a] <= 0.0f) {
                std::memcpy(&clipped[3 * count], &pa.x, 3 * sizeof(float));
                count++;
            }
            if ((s[a] > 0.0f && s[b] < 0.0f) || (s[a] < 0.0f && s[b] > 0.0f)) {
                phVector p = phPlaneCrossing(pa, m_vertex[b], normal, s[a]);
                std::memcpy(&clipped[3 * count], &p.x, 3 * sizeof(float));
                count++;
            }
            e = e->m_next;
        } while (e != first);
        mass.AddInertia(count, clipped.Get());
    });
    // The cap on the plane closes the part below; it faces along the normal.
    if (anyAbove && anyBelow) {
        phScratchArray<phVector, 64> cap(m_edgeCount / 2 + m_vertexCount + 1);
        int count = phPlaneSection(m_vertex, m_vertexCount, m_simplex, m_edgeCount, s.Get(), normal, cap.Get());
        phScratchArray<float, 3 * 64> capFloats(3 * (count + 1));
        for (int i = 0; i < count; i++) std::memcpy(&capFloats[3 * i], &cap[i].x, 3 * sizeof(float));
        mass.AddInertia(count, capFloats.Get());
    }
    return phVector(static_cast<float>(mass.m_T1[0]), static_cast<float>(mass.m_T1[1]),
                    static_cast<float>(mass.m_T1[2]), static_cast<float>(mass.m_T0));
}

// Asks the callback for a world plane and brings it into the shape's frame. On false, normal and d
// still hold the default plane, so the outputs can be used either way.
bool phConvexCollision::LocalBuoyancyPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback, void* context,
                                           phVector& normal, float& d) const {
    // Everything lies below the default plane.
    normal = phVector(0.0f, 1.0f, 0.0f, 0.0f);
    d = -1.0e8f;
    float plane[4];
    if (!planeCallback || !planeCallback(static_cast<int>(GetUserId()), context, &matrix[0][0], plane)) return false;
    // A plane entry that is not finite (an infinite d too, which would read
    // as no fluid at all) is refused: the default plane stays.
    for (float entry : plane)
        if (!std::isfinite(entry)) return false;
    const phVector n(plane[0], plane[1], plane[2], 0.0f);
    normal = matrix.UnrotateVector(n);
    // Moving the plane into the local frame changes only its constant by the body's position. For
    // the plane (0, 1, 0, -5) and an unrotated body at y = 3, d is -2, so local points under y = 2
    // are below.
    d = n.Dot(matrix.m_posit) + plane[3];
    return true;
}

phVector phConvexCollision::CalculateVolumeBelowPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback,
                                                      void* context) const {
    phVector normal;
    float d;
    // The result is ignored on purpose of the default plane: with no usable plane the whole shape
    // counts as below.
    LocalBuoyancyPlane(matrix, planeCallback, context, normal, d);
    phVector below = VolumeBelowPlaneKernel(normal, d);
    phVector centre(below.x, below.y, below.z, 1.0f);
    // Halves the doubled moments and divides by the volume. Below the threshold the division is
    // skipped, so the position means little and callers should go by w.
    if (below.w > 1.0e-8f) centre = below.Scale(0.5f / below.w);
    centre.w = 1.0f;
    phVector world = matrix.TransformVector(centre);
    // The volume replaces the w of the transformed point, the form in which the compound reads
    // each part.
    world.w = below.w;
    return world;
}
