// Vertex welding: merges the vertices of an array that lie within a
// tolerance of each other, on the calling thread alone or with the help of
// the build threads.
#ifndef PH_CORE_WELD_H
#define PH_CORE_WELD_H

class phSharedJobs;

// Welds a vertex array in place. Each vertex is strideInBytes bytes; its
// first toleranceBytes are floats compared within `tolerance`, the next
// exactBytes are words compared exactly. The unique vertices are compacted
// at the start of the array, indexListOut[i] receives the unique index of
// input vertex i, and the number of unique vertices is returned. Refused
// (0, nothing changed) unless the stride is at least 12 bytes, the compared
// bytes are at least 12 and the stride holds them.
//
// Vertices are sorted along the axis of largest spread and compared within
// a window, so the unique order follows that sort (ties keep input order).
// Runs over 98304 vertices are split at the mean of their widest axis and
// welded part by part. When most of a run shares one coordinate on its sort
// axis (a flat mesh with a few far points), the matches within each window
// are looked up through a grid on the other two axes: same result, without
// comparing every pair of the window.
int phVertexListToIndexList(float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
                            int* indexListOut, float tolerance);

// phVertexListToIndexList in two steps, so that the list may still be read
// while it is welded: the first finds the unique vertices and moves none
// (representativeOut[u], vertexCount entries of room, receives the input
// vertex that unique vertex u is), the second moves them to the front.
// The same result as phVertexListToIndexList.
//
// Given helpers (other threads that call helpers->Help() meanwhile, see
// core/phBuildThreads.h), the first step cuts its runs where no weld crosses
// and welds the pieces on those threads too: the same result on any number
// of them, or when none helps. It lists or closes the helpers' jobs
// whatever happens, and takes the pieces' scratch beforehand: a piece
// welded on another thread never allocates.
int phWeldVertexList(const float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
                     int* indexListOut, float tolerance, int* representativeOut, phSharedJobs* helpers = nullptr);
void phGatherWeldedVertices(float* vertexList, int strideInBytes, const int* representative, int unique);

#endif
