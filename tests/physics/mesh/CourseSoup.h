// A generated mini-golf course as the tree collision hands it to the soup
// builder (AddCourse): one triangle at a time, each with its own three vertices (so
// every shared vertex comes duplicated) and its surface attribute. Besides
// the lanes (flat greens, ramps, banks and walls, whose neighbours are
// coplanar), it carries the faults a course file can hold: needles, slivers,
// triangles with sides below the weld distance, triangles given twice, and
// collinear ones. Deterministic for a given size.
#ifndef TESTS_PHYSICS_MESH_COURSE_SOUP_H
#define TESTS_PHYSICS_MESH_COURSE_SOUP_H

#include "mesh/phPolygonSoupBuilder.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace coursesoup {

struct Triangle {
    float p[9];
    int attribute;
    bool degenerate;  // may be dropped by the builder (needle, sliver, tiny)
};

class Course {
public:
    // Exactly `triangleCount` triangles.
    explicit Course(int triangleCount) : m_state(12345u), m_target(triangleCount) {
        const int special = triangleCount / 8;
        const int lanes = triangleCount - special;
        // Lanes: a square grid of cells; cells alternate greens, sand and
        // ramps by region; walls close the border.
        int cells = static_cast<int>(std::sqrt(lanes / 2.0 * 0.97));
        for (int j = 0; j < cells && Count() < lanes; j++)
            for (int i = 0; i < cells && Count() < lanes; i++) Cell(i, j, cells);
        for (int i = 0; Count() < lanes; i++) Wall(i % (4 * cells), cells, i / (4 * cells));
        while (Count() < triangleCount) Special(cells);
    }

    const std::vector<Triangle>& Triangles() const { return m_triangles; }
    int Count() const { return static_cast<int>(m_triangles.size()); }

private:
    static constexpr float kCell = 0.5f;

    float Random() {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<float>(m_state >> 8) / static_cast<float>(1u << 24);
    }

    // Height of the lane surface: flat greens, a ramp band, a banked band.
    static float Height(float x, float z) {
        float band = std::floor(z / 8.0f);
        int kind = static_cast<int>(band) % 3;
        if (kind == 1) return 0.25f * (z - 8.0f * band);  // ramp up along z
        if (kind == 2) return 2.0f + 0.1f * x;            // banked
        return 0.0f;
    }
    static int Attribute(int i, int j) {
        if ((i / 6 + j / 6) % 5 == 0) return 1;  // sand
        if ((i / 9) % 4 == 3) return 8;          // light green
        return 3;                                // green
    }

    void Add(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz, int attribute,
             bool degenerate = false) {
        Triangle t = {{ax, ay, az, bx, by, bz, cx, cy, cz}, attribute, degenerate};
        m_triangles.push_back(t);
    }

    void Cell(int i, int j, int cells) {
        (void)cells;
        float x0 = i * kCell, x1 = x0 + kCell, z0 = j * kCell, z1 = z0 + kCell;
        int attribute = Attribute(i, j);
        // Counterclockwise seen from above (+y).
        Add(x0, Height(x0, z0), z0, x1, Height(x1, z1), z1, x1, Height(x1, z0), z0, attribute);
        Add(x0, Height(x0, z0), z0, x0, Height(x0, z1), z1, x1, Height(x1, z1), z1, attribute);
    }

    void Wall(int k, int cells, int layer) {
        // Walk the border; each segment is a vertical quad of two triangles.
        float size = cells * kCell;
        int side = k / cells, s = k % cells;
        float a = s * kCell, b = a + kCell;
        float x0, z0, x1, z1;
        if (side == 0) {
            x0 = a;
            z0 = 0;
            x1 = b;
            z1 = 0;
        } else if (side == 1) {
            x0 = size;
            z0 = a;
            x1 = size;
            z1 = b;
        } else if (side == 2) {
            x0 = b;
            z0 = size;
            x1 = a;
            z1 = size;
        } else {
            x0 = 0;
            z0 = b;
            x1 = 0;
            z1 = a;
        }
        float y0 = Height(x0, z0) + layer * 0.3f, y1 = Height(x1, z1) + layer * 0.3f;
        Add(x0, y0, z0, x1, y1, z1, x1, y1 + 0.3f, z1, 5);
        if (Count() % 7 != 0) Add(x0, y0, z0, x1, y1 + 0.3f, z1, x0, y0 + 0.3f, z0, 5);
    }

    void Special(int cells) {
        float x = Random() * cells * kCell, z = Random() * cells * kCell;
        float y = Height(x, z) + 0.5f + Random();
        switch (static_cast<int>(Random() * 6)) {
            case 0:  // a needle: long, with its third corner nearly on the long side
                Add(x, y, z, x + 2.0f, y, z, x + 1.0f, y, z + 2e-4f, 3, true);
                break;
            case 1:  // an extreme needle: the third corner off by 1e-6
                Add(x, y, z, x + 2.0f, y, z, x + 1.0f, y, z + 1e-6f, 3, true);
                break;
            case 2:  // a sliver with a side shorter than the weld distance
                Add(x, y, z, x + 0.0005f, y, z, x, y, z + 0.5f, 1, true);
                break;
            case 3:  // a small but proper triangle
                Add(x, y, z, x, y, z + 0.002f, x + 0.002f, y, z, 8);
                break;
            case 4: {  // a triangle given twice
                Add(x, y, z, x, y, z + 0.3f, x + 0.3f, y, z, 9);
                if (Count() < m_target) Add(x, y, z, x, y, z + 0.3f, x + 0.3f, y, z, 9);
                break;
            }
            default:  // collinear corners
                Add(x, y, z, x + 1.0f, y, z, x + 0.5f, y, z, 3, true);
                break;
        }
    }

    std::uint32_t m_state;
    int m_target;
    std::vector<Triangle> m_triangles;
};

// Hands the course to a builder as the tree collision does: Begin, then one
// AddMesh per triangle with its own three vertices.
inline void AddCourse(phPolygonSoupDatabaseBuilder& builder, const Course& course) {
    builder.Begin();
    int three = 3, indices[3] = {0, 1, 2};
    for (const Triangle& t : course.Triangles())
        builder.AddMesh(t.p, 3, 12, 1, &three, indices, &t.attribute, phGetIdentityMatrix());
}

// Area of a triangle.
inline double Area(const float* p) {
    double ux = p[3] - p[0], uy = p[4] - p[1], uz = p[5] - p[2];
    double vx = p[6] - p[0], vy = p[7] - p[1], vz = p[8] - p[2];
    double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

}  // namespace coursesoup

#endif
