// The double-plane BSP polygon soup: its box and segment walks against a
// brute-force oracle on generated courses, early stop, the stream and the
// checks that refuse damaged streams, and tree depth on adversarial sets.
#include "collision/phDoublePlaneBSPPolygonSoup.h"
#include "core/phGeometry.h"
#include "mesh/phPolygonSoupBuilder.h"
#include "mesh/phPolygonSoupRayHit.h"

#include "physics/mesh/CourseSoup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Each entry of faces is a flat x, y, z list, so a face may have more than three vertices: 9
// floats give a triangle, 450 give a polygon of 150. Each face is added as a mesh of its own with
// indices 0 to count - 1. An empty attributes list gives attribute 0 throughout; otherwise it must
// have an entry for each face, since it is read by face number.
void BuildFromTriangles(phDoublePlaneBSPPolygonSoup& soup, const std::vector<std::vector<float>>& faces,
                        const std::vector<int>& attributes) {
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    for (std::size_t f = 0; f < faces.size(); f++) {
        int count = static_cast<int>(faces[f].size() / 3);
        std::vector<int> indices(static_cast<std::size_t>(count));
        for (int i = 0; i < count; i++) indices[static_cast<std::size_t>(i)] = i;
        int attribute = attributes.empty() ? 0 : attributes[f];
        builder.AddMesh(faces[f].data(), count, 12, 1, &count, indices.data(), &attribute, phGetIdentityMatrix());
    }
    builder.End(false);
    // One face alone makes an empty soup, so a lone face has to be doubled here, after End and
    // before Create. SmallSoupsAndTheFaceLimit leaves this step out to show the empty result.
    builder.DuplicateSingleFace();
    soup.Create(builder);
}

// The optimize flag goes straight to the builder's End, so one triangle count can be tried both
// ways.
void BuildCourse(phDoublePlaneBSPPolygonSoup& soup, int triangles, bool optimize) {
    coursesoup::Course course(triangles);
    phPolygonSoupDatabaseBuilder builder;
    coursesoup::AddCourse(builder, course);
    builder.End(optimize);
    soup.Create(builder);
}

// Every face of the soup: the position of its first vertex index and its
// vertex-index count, from the leaf codes.
std::map<int, int> AllFaces(const phDoublePlaneBSPPolygonSoup& soup) {
    // A child code with bit 0 set is a leaf: bits 1 to 7 hold the vertex count and the bits from 8
    // up the position in the index array. Code 0x407 gives position 4 and count 3. Two leaves with
    // the same position would fall together in the map, which a caller can detect by comparing its
    // size with the node count plus one.
    std::map<int, int> faces;
    const phDoublePlaneBSPNode* nodes = soup.GetNodes();
    for (int i = 0; i < soup.GetNodeCount(); i++)
        for (unsigned code : nodes[i].m_child)
            if (code & 1u) faces[static_cast<int>(code >> 8)] = static_cast<int>((code >> 1) & 127u);
    return faces;
}

// The context handed through a walk to Record. The soup pointer lets Record turn an index pointer
// into a position, faces keeps the order and any repeats, and a negative stopAfter lets the walk
// run to its end.
struct Visit {
    const phDoublePlaneBSPPolygonSoup* soup;
    std::vector<int> faces;
    int stopAfter = -1;
};

// The callback for both walks. The index pointer it receives points into the soup's own index
// array, so subtracting the array's start gives the same position that AllFaces uses as its key.
// The face is recorded before the stop is decided, so stopAfter = 5 ends the walk with five faces
// in the list.
phIntersectStatus Record(void* context, const float* vertices, int stride, const int* indices, int count) {
    Visit& v = *static_cast<Visit*>(context);
    EXPECT_EQ(vertices, v.soup->GetLocalVertex());
    EXPECT_EQ(stride, 12);
    EXPECT_GE(count, 3);
    v.faces.push_back(static_cast<int>(indices - v.soup->GetIndices()));
    return v.stopAfter >= 0 && static_cast<int>(v.faces.size()) >= v.stopAfter ? phStopSearch : phContinueSearch;
}

// The walk's answer as a set of positions. The set drops repeats, so comparing its size with the
// raw list is what reveals a face reported twice.
std::set<int> BoxQuery(const phDoublePlaneBSPPolygonSoup& soup, const phVector& lo, const phVector& hi) {
    Visit v{&soup, {}};
    soup.ForAllSectors(lo, hi, Record, &v);
    std::set<int> set(v.faces.begin(), v.faces.end());
    EXPECT_EQ(set.size(), v.faces.size()) << "a face reported twice";
    return set;
}

// Unlike BoxQuery this puts no demand on repeats: a face the segment walk reports twice simply
// counts once.
std::set<int> SegmentQuery(const phDoublePlaneBSPPolygonSoup& soup, const phVector& p0, const phVector& p1) {
    Visit v{&soup, {}};
    soup.ForAllSectorsRayHit(p0, p1, Record, &v);
    return std::set<int>(v.faces.begin(), v.faces.end());
}

// The face's corner box read back through its corner indices.
void FaceBox(const phDoublePlaneBSPPolygonSoup& soup, int pos, phVector& lo, phVector& hi) {
    // The two corner indices stand in the index array just ahead of the face's own, at pos - 3 and
    // pos - 2, so pos must be at least 3. They name ordinary entries of the vertex array.
    const int* idx = soup.GetIndices();
    lo = phVector(soup.GetLocalVertex() + 3 * idx[pos - 3], 1.0f);
    hi = phVector(soup.GetLocalVertex() + 3 * idx[pos - 2], 1.0f);
}

// Whether the face and the box overlap by more than a rounding margin along
// every direction of the tree.
bool NotSeparated(const phDoublePlaneBSPPolygonSoup& soup, int pos, int count, const phVector& lo, const phVector& hi) {
    // A separating-direction test: face and box are each projected on a direction, and a gap
    // between the two intervals in one direction is enough to say they are apart.
    for (int k = 0; k < phDoublePlaneBSPTree::kDirectionCount; k++) {
        const float* d = phDoublePlaneBSPTree::kDirections[k];
        float boxLo = 0.0f, boxHi = 0.0f;
        for (int a = 0; a < 3; a++) {
            // The box's extent along d comes from picking the smaller and larger product on each
            // axis, without visiting its eight corners. For d = (1, -1, 0) and a box from (0, 0,
            // 0) to (2, 3, 1) the interval is -3 to 2.
            boxLo += std::min(d[a] * lo[a], d[a] * hi[a]);
            boxHi += std::max(d[a] * lo[a], d[a] * hi[a]);
        }
        float faceLo = 1e20f, faceHi = -1e20f;
        for (int i = 0; i < count; i++) {
            const float* p = soup.GetLocalVertex() + 3 * soup.GetIndices()[pos + i];
            float s = d[0] * p[0] + d[1] * p[1] + d[2] * p[2];
            faceLo = std::min(faceLo, s);
            faceHi = std::max(faceHi, s);
        }
        // The overlap has to exceed 1e-4 in both senses, so a face that merely touches the box
        // counts as separated. The caller then makes no demand on it, and rounding inside the walk
        // cannot fail the test.
        if (!(faceHi > boxLo + 1e-4f && boxHi > faceLo + 1e-4f)) return false;
    }
    return true;
}

bool SegmentCrossesFace(const phDoublePlaneBSPPolygonSoup& soup, int pos, int count, const phVector& p0,
                        const phVector& p1) {
    // Both t and n are required outputs of the intersection call; this function uses just its yes
    // or no.
    float t;
    phVector n;
    const int* idx = soup.GetIndices() + pos;
    // Either side of the face.
    return phRayPolygonIntersect(p0, p1, soup.GetLocalVertex(), 12, idx, count, t, n) ||
           phRayPolygonIntersect(p1, p0, soup.GetLocalVertex(), 12, idx, count, t, n);
}

std::vector<unsigned char> Stream(const phDoublePlaneBSPPolygonSoup& soup) {
    std::vector<unsigned char> bytes;
    soup.Serialize(
        [](void* context, const void* buffer, std::size_t size) {
            // Serialize may hand over its data in several pieces; appending them in call order
            // gives the whole stream.
            auto* out = static_cast<std::vector<unsigned char>*>(context);
            const auto* b = static_cast<const unsigned char*>(buffer);
            out->insert(out->end(), b, b + size);
        },
        &bytes);
    return bytes;
}

// Reads from a byte buffer; past its end the reader hands out zeros.
struct Reader {
    // The buffer is borrowed, so it must outlive the read.
    const std::vector<unsigned char>* bytes;
    std::size_t at;
};

// Returns the soup's own verdict on the stream: false when Read refuses it.
bool ReadStream(phDoublePlaneBSPPolygonSoup& soup, const std::vector<unsigned char>& bytes) {
    Reader reader{&bytes, 0};
    return soup.Read(
        [](void* context, void* buffer, std::size_t size) {
            Reader& r = *static_cast<Reader*>(context);
            // The comparison comes before the subtraction because both values are unsigned and
            // would wrap once the offset has passed the end. With 10 bytes, an offset of 8 and a
            // request for 4, two bytes are copied and two zeros follow.
            std::size_t have = r.at < r.bytes->size() ? std::min(size, r.bytes->size() - r.at) : 0;
            if (have) std::memcpy(buffer, r.bytes->data() + r.at, have);
            std::memset(static_cast<unsigned char*>(buffer) + have, 0, size - have);
            // The offset moves by the full request even when bytes ran out, so later reads stay
            // past the end and give zeros.
            r.at += size;
        },
        &reader);
}

}  // namespace

TEST(BSPSoup, BoxAndSegmentWalksAgreeWithBruteForceOnCourses) {
    for (bool optimize : {false, true}) {
        phDoublePlaneBSPPolygonSoup soup;
        BuildCourse(soup, 4000, optimize);
        ASSERT_FALSE(soup.IsEmpty());
        const std::map<int, int> faces = AllFaces(soup);
        // A binary tree in which each inner node has two children has one leaf more than it has
        // nodes. Equality here also shows that no two leaves share a position, so the map is a
        // complete list for the brute-force loops.
        ASSERT_EQ(static_cast<int>(faces.size()), soup.GetNodeCount() + 1);
        phVector boxMin, boxMax;
        soup.GetAABB(boxMin, boxMax);

        // The seed is fixed, so a run can be repeated and the query number in a failure message
        // leads back to the same query.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        auto inBox = [&]() {
            return phVector(boxMin.x + u(rng) * (boxMax.x - boxMin.x), boxMin.y + u(rng) * (boxMax.y - boxMin.y),
                            boxMin.z + u(rng) * (boxMax.z - boxMin.z), 1.0f);
        };
        for (int q = 0; q < 300; q++) {
            phVector c = inBox();
            // The product of two random numbers favours small boxes: r lies between 0.05 and 2.05
            // but averages about 0.55. Two of the six sides get a further random factor below, so
            // the boxes are not centred on c.
            float r = 0.05f + 2.0f * u(rng) * u(rng);
            phVector lo(c.x - r, c.y - r * u(rng), c.z - r, 1.0f), hi(c.x + r * u(rng), c.y + r, c.z + r, 1.0f);
            std::set<int> got = BoxQuery(soup, lo, hi);
            for (const auto& [pos, count] : faces) {
                phVector flo, fhi;
                FaceBox(soup, pos, flo, fhi);
                // Must be reported: the face's box overlaps the query box and
                // no direction of the tree separates the face from it.
                bool strict = phOverlapTest(flo, fhi, lo, hi) != 0 && NotSeparated(soup, pos, count, lo, hi);
                // Closed comparison, where touching counts as overlap. Together with strict it
                // leaves a middle group, faces whose boxes meet the query but which a tree
                // direction separates or nearly separates, for which either answer is accepted.
                bool inclusive = true;
                for (int a = 0; a < 3; a++) inclusive = inclusive && fhi[a] >= lo[a] && hi[a] >= flo[a];
                if (strict) {
                    EXPECT_TRUE(got.count(pos)) << "box query " << q << " missed face " << pos;
                }
                // A face whose own box lies clear of the query box must not be reported, which
                // keeps the walk from passing by simply returning everything.
                if (!inclusive) {
                    EXPECT_FALSE(got.count(pos)) << "box query " << q << " reported a face outside it";
                }
            }
        }
        for (int q = 0; q < 300; q++) {
            phVector p0 = inBox(), p1 = inBox();
            // The segment starts one unit above the course. Every third one also ends one unit
            // below it with at most 0.15 of sideways drift in x, so it runs steeply through the
            // whole height.
            p0.y = boxMax.y + 1.0f;
            if (q % 3 == 0) p1 = phVector(p0.x + 0.3f * (u(rng) - 0.5f), boxMin.y - 1.0f, p0.z, 1.0f);
            // The walk may report faces that the segment does not cross; the check is only that no
            // crossed face is missing.
            std::set<int> got = SegmentQuery(soup, p0, p1);
            for (const auto& [pos, count] : faces)
                if (SegmentCrossesFace(soup, pos, count, p0, p1)) {
                    EXPECT_TRUE(got.count(pos)) << "segment " << q << " missed face " << pos;
                }
            // The nearest crossing through the walk equals the brute-force one.
            float brute = 1.1f;
            // This takes crossings from p0 towards p1 alone, while the check above accepts either
            // side of a face.
            for (const auto& [pos, count] : faces) {
                float t;
                phVector n;
                if (phRayPolygonIntersect(p0, p1, soup.GetLocalVertex(), 12, soup.GetIndices() + pos, count, t, n))
                    brute = std::min(brute, t);
            }
            // The comparison is exact. When nothing is crossed brute keeps its starting 1.1, so
            // RayCastNearest must return that same value for a miss.
            EXPECT_EQ(RayCastNearest(soup, p0, p1), brute) << "segment " << q;
        }
    }
}

TEST(BSPSoup, ACallbackReturningZeroStopsEitherWalkAtOnce) {
    phDoublePlaneBSPPolygonSoup soup;
    BuildCourse(soup, 2000, false);
    phVector lo, hi;
    soup.GetAABB(lo, hi);
    // Visit is filled directly because BoxQuery and SegmentQuery never stop early. An exact count
    // shows that no further face arrives after the stop was returned. The second walk runs along
    // the diagonal of the soup's box, which has to meet at least five faces for the larger stop to
    // be reached.
    for (int stop : {1, 5}) {
        Visit box{&soup, {}, stop};
        soup.ForAllSectors(lo, hi, Record, &box);
        EXPECT_EQ(static_cast<int>(box.faces.size()), stop);
        Visit segment{&soup, {}, stop};
        soup.ForAllSectorsRayHit(lo, hi, Record, &segment);
        EXPECT_EQ(static_cast<int>(segment.faces.size()), stop);
    }
    // Without a stop the soup's own box reaches every face once, those that
    // only touch its sides included.
    EXPECT_EQ(BoxQuery(soup, lo, hi).size(), static_cast<std::size_t>(soup.GetNodeCount() + 1));
}

TEST(BSPSoup, SmallSoupsAndTheFaceLimit) {
    // Two faces make one node; one face makes nothing.
    phDoublePlaneBSPPolygonSoup two;
    BuildFromTriangles(two, {{0, 0, 0, 0, 0, 1, 1, 0, 0}, {5, 0, 0, 5, 0, 1, 6, 0, 0}}, {3, 4});
    EXPECT_EQ(two.GetNodeCount(), 1);
    phDoublePlaneBSPPolygonSoup none;
    // The builder is driven by hand here because BuildFromTriangles would double the single face.
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    int three = 3, idx[3] = {0, 1, 2}, attribute = 0;
    const float tri[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    builder.AddMesh(tri, 3, 12, 1, &three, idx, &attribute, phGetIdentityMatrix());
    builder.End(false);
    none.Create(builder);
    EXPECT_TRUE(none.IsEmpty());

    // A convex face of 150 vertices is kept as fans of at most 64 that still
    // cover it: a segment through any part of the disc hits.
    std::vector<float> disc;
    // The angle runs backwards so that the ring has the same winding as the triangles in these
    // tests, with its normal along +y. The downward rays below depend on that.
    for (int i = 0; i < 150; i++) {
        float a = -6.28318f * static_cast<float>(i) / 150.0f;
        disc.insert(disc.end(), {10.0f * std::cos(a), 0.0f, 10.0f * std::sin(a)});
    }
    phDoublePlaneBSPPolygonSoup big;
    // The extra triangle starts at x = 30, well clear of the disc of radius 10, so the rays below
    // can meet the disc alone.
    BuildFromTriangles(big, {disc, {30, 0, 0, 30, 0, 1, 31, 0, 0}}, {});
    ASSERT_FALSE(big.IsEmpty());
    // A leaf code has seven bits for the count, 127 at most, so a face of 150 vertices could not
    // be stored whole.
    for (const auto& face : AllFaces(big)) EXPECT_LE(face.second, phDoublePlaneBSPPolygonSoup::kMaxFaceVertices);
    // The rays go down at radius 9.5, just inside the rim, from y = 1 to y = -1. The disc lies at
    // y = 0, halfway, hence 0.5. A gap between two fans would show up as a miss at some angle.
    for (float angle = 0.0f; angle < 6.28f; angle += 0.1f) {
        phVector top(9.5f * std::cos(angle), 1.0f, 9.5f * std::sin(angle), 1.0f);
        phVector bottom = top;
        bottom.y = -1.0f;
        EXPECT_NEAR(RayCastNearest(big, top, bottom), 0.5f, 1e-5f) << angle;
    }
}

TEST(BSPSoup, QueriesThatOnlyTouchAFaceStillMeetIt) {
    // A grid of unit cells: vertical segments through every shared vertex
    // and along every edge, and flat boxes that just reach the floor.
    std::vector<std::vector<float>> faces;
    // 36 cells of two triangles each, 72 faces, wound to face up. Both triangles of a cell share
    // the diagonal from (x, z) to (x + 1, z + 1).
    for (int j = 0; j < 6; j++)
        for (int i = 0; i < 6; i++) {
            float x = static_cast<float>(i), z = static_cast<float>(j);
            faces.push_back({x, 0, z, x, 0, z + 1, x + 1, 0, z + 1});
            faces.push_back({x, 0, z, x + 1, 0, z + 1, x + 1, 0, z});
        }
    phDoublePlaneBSPPolygonSoup soup;
    BuildFromTriangles(soup, faces, {});
    // Steps of a half are exact in floating point, so the loops do reach 6. Whole coordinates land
    // on vertices, one whole and one half on a cell side, and two halves on a cell's diagonal:
    // each of the 169 points lies on a vertex or an edge.
    for (float x = 0.0f; x <= 6.0f; x += 0.5f)
        for (float z = 0.0f; z <= 6.0f; z += 0.5f) {
            EXPECT_EQ(RayCastNearest(soup, phVector(x, 1, z, 1), phVector(x, -1, z, 1)), 0.5f) << x << " " << z;
            // The box's lower side is at y = 0, the height of the floor itself, so the overlap in
            // y has no thickness. A walk that compared with strict inequalities would return
            // nothing here.
            EXPECT_FALSE(
                BoxQuery(soup, phVector(x - 0.1f, 0, z - 0.1f, 1), phVector(x + 0.1f, 0.5f, z + 0.1f, 1)).empty())
                << x << " " << z;
        }
}

TEST(BSPSoup, SerializeThenReadGivesTheSameBytesAndAnswers) {
    phDoublePlaneBSPPolygonSoup soup;
    BuildCourse(soup, 3000, false);
    std::vector<unsigned char> bytes = Stream(soup);
    phDoublePlaneBSPPolygonSoup copy;
    ASSERT_TRUE(ReadStream(copy, bytes));
    // Writing the copy out again compares everything the stream carries at once; the node count,
    // depth and queries below then check that the copy also works.
    EXPECT_EQ(Stream(copy), bytes);
    EXPECT_EQ(copy.GetNodeCount(), soup.GetNodeCount());
    EXPECT_EQ(phDoublePlaneBSPTree::Depth(copy.GetNodes()), phDoublePlaneBSPTree::Depth(soup.GetNodes()));
    phVector lo, hi;
    soup.GetAABB(lo, hi);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int q = 0; q < 50; q++) {
        phVector c(lo.x + u(rng) * (hi.x - lo.x), lo.y + u(rng) * (hi.y - lo.y), lo.z + u(rng) * (hi.z - lo.z), 1.0f);
        // The same two points serve as the corners of a box two units wide and as the ends of a
        // segment along its diagonal.
        phVector a(c.x - 1, c.y - 1, c.z - 1, 1), b(c.x + 1, c.y + 1, c.z + 1, 1);
        EXPECT_EQ(BoxQuery(copy, a, b), BoxQuery(soup, a, b));
        EXPECT_EQ(SegmentQuery(copy, a, b), SegmentQuery(soup, a, b));
    }
    // An empty soup streams and reads back as empty.
    phDoublePlaneBSPPolygonSoup empty, emptyCopy;
    // The temporary stream lives until the end of the full expression, long enough for the reader
    // that points at it.
    EXPECT_TRUE(ReadStream(emptyCopy, Stream(empty)));
    EXPECT_TRUE(emptyCopy.IsEmpty());
}

// A soup that takes its builder over (writing its index array over the
// builder's records) comes out the same as one that copies it: with large
// faces cut into fans, and with records that give no face ahead of the
// others (where writing over them would overtake the reading).
TEST(BSPSoup, TakingTheBuilderOverGivesTheSameSoupAsCopyingIt) {
    enum Extra { kNone, kLargeFaces, kLeadingShortRecords };
    for (Extra extra : {kNone, kLargeFaces, kLeadingShortRecords}) {
        // Called once for each builder, so that two equal ones exist: CreateTaking writes over the
        // records of the one it is given, and it could not serve for the comparison afterwards.
        auto fill = [extra](phPolygonSoupDatabaseBuilder& builder) {
            coursesoup::AddCourse(builder, coursesoup::Course(600));
            if (extra == kLargeFaces) {
                // Convex polygons of 150 and 70 vertices above the course.
                for (int count : {150, 70}) {
                    // Both rings exceed the 64 vertices a stored face may have, so both have to be
                    // cut. They lie at y = 3 around (5, 5) with a radius of 4.
                    std::vector<float> ring;
                    std::vector<int> indices;
                    for (int i = 0; i < count; i++) {
                        const float angle = -6.2831853f * static_cast<float>(i) / static_cast<float>(count);
                        ring.insert(ring.end(), {5.0f + 4.0f * std::cos(angle), 3.0f, 5.0f + 4.0f * std::sin(angle)});
                        indices.push_back(i);
                    }
                    const int attribute = 9;
                    builder.AddMesh(ring.data(), count, 12, 1, &count, indices.data(), &attribute,
                                    phGetIdentityMatrix());
                }
            }
            builder.End(false);
            if (extra == kLeadingShortRecords) {
                // Two records of two vertices each in front of the faces.
                std::vector<int> counts(builder.faceVertexCount.GetData(),
                                        builder.faceVertexCount.GetData() + builder.faceCount);
                // The finished arrays are copied out first, because putting records in front moves
                // all the others along.
                std::vector<int> records(builder.faceVertexIndex.GetData(),
                                         builder.faceVertexIndex.GetData() + builder.indexCount);
                // A record is one leading word followed by its vertex indices, and its count
                // includes that word: 4, 0, 1 is a record of three words naming vertices 0 and 1.
                // That is why the counts added are 3 for two vertices.
                const int shortRecords[] = {4, 0, 1, 4, 2, 3};
                records.insert(records.begin(), std::begin(shortRecords), std::end(shortRecords));
                counts.insert(counts.begin(), {3, 3});
                // The new list is six words longer than the old one, so these writes run past the
                // former end. The two totals are set afterwards to match.
                for (std::size_t i = 0; i < records.size(); i++)
                    builder.faceVertexIndex[static_cast<int>(i)] = records[i];
                for (std::size_t i = 0; i < counts.size(); i++)
                    builder.faceVertexCount[static_cast<int>(i)] = counts[i];
                builder.faceCount = static_cast<int>(counts.size());
                builder.indexCount = static_cast<int>(records.size());
            }
        };
        phPolygonSoupDatabaseBuilder copied, taken;
        fill(copied);
        fill(taken);
        phDoublePlaneBSPPolygonSoup fromCopy, fromTaken;
        fromCopy.Create(copied);
        fromTaken.CreateTaking(taken);
        // Two empty soups would give equal streams, so the comparison means something only once
        // this holds.
        ASSERT_FALSE(fromCopy.IsEmpty()) << extra;
        EXPECT_EQ(Stream(fromTaken), Stream(fromCopy)) << extra;
    }
}

TEST(BSPSoup, DamagedStreamsLeaveTheSoupEmpty) {
    phDoublePlaneBSPPolygonSoup soup;
    BuildFromTriangles(soup, {{0, 0, 0, 0, 0, 1, 1, 0, 0}, {5, 0, 0, 5, 0, 1, 6, 0, 0}, {0, 2, 0, 0, 2, 1, 1, 2, 0}},
                       {1, 2, 3});
    // The undamaged stream. Each case below changes a single word of a copy of it.
    const std::vector<unsigned char> good = Stream(soup);
    const int vertexCount = soup.GetVertexCount(), indexCount = soup.GetIndexCount();
    // The stream is a 48-byte header, then 12 bytes per vertex, 4 per index and finally the nodes.
    // The header opens with the vertex, index and node counts at offsets 0, 4 and 8. With 9
    // vertices the indices begin at 48 + 108 = 156.
    const std::size_t headerBytes = 16 + 32;
    const std::size_t indexAt = headerBytes + 12 * static_cast<std::size_t>(vertexCount);
    const std::size_t nodeAt = indexAt + 4 * static_cast<std::size_t>(indexCount);
    // Words go in and out through memcpy, which needs no alignment of the byte buffer.
    auto putWord = [](std::vector<unsigned char>& b, std::size_t at, int value) { std::memcpy(&b[at], &value, 4); };
    auto word = [&](std::size_t at) {
        int v;
        std::memcpy(&v, &good[at], 4);
        return v;
    };
    // The root's first child code, and the position of some face.
    const std::size_t child0At = nodeAt + 12, child1At = nodeAt + 16;
    // Three faces make two nodes, so the root has one leaf and one inner child, and the loop finds
    // that leaf. A leaf code has bit 0 set and cannot be zero, so zero can stand for not found.
    unsigned leaf = 0;
    for (std::size_t at : {child0At, child1At})
        if (word(at) & 1) leaf = static_cast<unsigned>(word(at));
    ASSERT_NE(leaf, 0u);
    // Byte offset of the chosen face's first vertex index. Three words before it, 12 bytes back,
    // is the index of its lower corner, which the last case overwrites.
    const std::size_t leafIndexAt = indexAt + 4 * (leaf >> 8);

    // Each case is a byte offset and the word to put there. An even child code names a node at
    // twice its number: 0 is the root itself and 2 * 50 is node 50 of a two-node tree. An odd one
    // is a leaf in the form AllFaces reads, so position 1 leaves no room for the corner indices in
    // front, and clearing the low byte of a leaf code but for bit 0 keeps the position with a
    // count of zero.
    struct Case {
        const char* name;
        std::size_t at;
        int value;
    } cases[] = {
        {"negative vertex count", 0, -1},
        {"huge index count", 4, 0x7fffffff},
        {"negative node count", 8, -5},
        {"more nodes than faces allow", 8, indexCount},
        {"direction out of range", nodeAt + 8, 24},
        {"negative direction", nodeAt + 8, -1},
        {"root names itself", child0At, 0},
        {"child beyond the nodes", child0At, 2 * 50},
        {"face beyond the indices", child0At,
         static_cast<int>((static_cast<unsigned>(indexCount) << 8) | (3u << 1) | 1u)},
        {"face before its corners", child0At, static_cast<int>((1u << 8) | (3u << 1) | 1u)},
        {"face of no vertices", child0At, static_cast<int>((leaf & ~0xffu) | 1u)},
        {"vertex index out of range", leafIndexAt, vertexCount},
        {"negative vertex index", leafIndexAt + 4, -3},
        {"corner out of range", leafIndexAt - 12, vertexCount + 7},
    };
    for (const Case& c : cases) {
        // Starting again from the good stream keeps the cases independent, so a refusal can come
        // from the one changed word alone.
        std::vector<unsigned char> bad = good;
        putWord(bad, c.at, c.value);
        phDoublePlaneBSPPolygonSoup copy;
        // Capture has to begin before the read, since the message checked below is written to
        // standard error while the stream is refused.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadStream(copy, bad)) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos) << c.name;
        EXPECT_TRUE(copy.IsEmpty()) << c.name;
        EXPECT_EQ(copy.GetVertexCount(), 0) << c.name;
        // The box encloses all three triangles, so an empty answer shows that nothing of the
        // refused stream can still be reached.
        phVector lo(-100, -100, -100, 1), hi(100, 100, 100, 1);
        EXPECT_TRUE(BoxQuery(copy, lo, hi).empty()) << c.name;
        EXPECT_TRUE(SegmentQuery(copy, lo, hi).empty()) << c.name;
    }
    // A stream cut short reads zeros past its end: refused as well.
    std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(nodeAt + 10));
    // The cut falls inside the root's direction word, at bytes 8 to 11 of the node. Both child
    // codes therefore read as 0, the same damage as the case where the root names itself.
    phDoublePlaneBSPPolygonSoup copy;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadStream(copy, cut));
    // The text is not examined, but the call is needed to end the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(copy.IsEmpty());
    // Reading a good stream over a damaged one recovers.
    EXPECT_TRUE(ReadStream(copy, good));
    // Byte equality shows that nothing of the earlier refused read remains in the soup.
    EXPECT_EQ(Stream(copy), good);
}

TEST(BSPSoup, DepthStaysBoundedOnAdversarialSets) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> faces;
    };
    std::vector<Case> cases;
    {
        // The same triangle many times (a forced split at every level).
        Case c{"duplicates", {}};
        // No direction can tell these faces apart, so a split cannot rest on their positions.
        for (int i = 0; i < 600; i++) c.faces.push_back({0, 0, 0, 0, 0, 1, 1, 0, 0});
        cases.push_back(c);
    }
    {
        // A column: every face shares the same maxima on x and z and one
        // corner; only their lower ends differ.
        Case c{"equal maxima", {}};
        // The faces reach from y = 0 down to as far as -5.99, and all have the corner (1, 0, 1).
        for (int i = 0; i < 600; i++) {
            float y = -0.01f * static_cast<float>(i);
            c.faces.push_back({1, 0, 1, 0, y, 1, 1, y, 0});
        }
        cases.push_back(c);
    }
    {
        // Nested fans around one point: maxima grow one by one.
        Case c{"nested fan", {}};
        // The size s grows from 0.01 to 6 and all faces share the origin, so each one covers those
        // before it.
        for (int i = 0; i < 600; i++) {
            float s = 0.01f * static_cast<float>(i + 1);
            c.faces.push_back({0, 0, 0, 0, 0, s, s, 0, 0});
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        // Duplicates go through the builder unwelded on purpose: build the
        // builder's arrays directly.
        phPolygonSoupDatabaseBuilder builder;
        builder.Begin();
        int vertex = 0;
        for (std::size_t f = 0; f < c.faces.size(); f++) {
            // Four words for each face: the leading word and three vertex indices. Face 2 takes
            // words 8 to 11, holding 2 and then the vertices 6, 7 and 8. No vertex is shared
            // between faces, even where the coordinates are equal.
            builder.faceVertexCount[static_cast<int>(f)] = 4;
            builder.faceVertexIndex[static_cast<int>(4 * f)] = static_cast<int>(f);
            for (int k = 0; k < 3; k++) {
                builder.faceVertexIndex[static_cast<int>(4 * f) + 1 + k] = vertex;
                builder.vertexPoints[vertex] =
                    phTriplex{c.faces[f][3 * k], c.faces[f][3 * k + 1], c.faces[f][3 * k + 2]};
                vertex++;
            }
        }
        // End is not called on this builder, so the totals Create relies on are set by hand.
        builder.faceCount = static_cast<int>(c.faces.size());
        builder.indexCount = 4 * builder.faceCount;
        builder.vertexCount = vertex;
        phDoublePlaneBSPPolygonSoup soup;
        soup.Create(builder);
        // 600 faces need 599 nodes. Stopping here on a mismatch keeps Depth from being asked about
        // a tree of the wrong size.
        ASSERT_EQ(soup.GetNodeCount(), builder.faceCount - 1) << c.name;
        int depth = phDoublePlaneBSPTree::Depth(soup.GetNodes());
        // log2(600) is about 9.2, taken as 10, so the limit is 24. A tree that split off one face
        // at a time would be hundreds of levels deep.
        EXPECT_LE(depth, 2 * 10 + 4) << c.name;  // about twice log2(600)
        phVector lo(-10, -10, -10, 1), hi(10, 10, 10, 1);
        // The box holds all three sets, so each face must come back once, identical triangles
        // included: they differ in position in the index array.
        EXPECT_EQ(BoxQuery(soup, lo, hi).size(), c.faces.size()) << c.name;
    }
}
