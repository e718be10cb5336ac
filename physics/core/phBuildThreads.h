// The threads a course build spreads its independent parts over (the face
// tree's small groups, the cleaning of welded triangles). Whatever the
// count, a build gives the same result: each part writes only its own
// share, and the shares are put together in a fixed order. Of the parts
// run on threads only one at a time allocates (the corner weld beside the
// face tree, the vertex weld beside the triangle filter), so the memory
// hooks are never called from two threads at once.
#ifndef PH_CORE_BUILD_THREADS_H
#define PH_CORE_BUILD_THREADS_H

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

// The count a build may use: as set, or by default one per core up to four.
int phGetBuildThreads();
// 0 restores the default. Not to be changed while a build runs.
void phSetBuildThreads(int threads);

// Runs work(from, to) over the shares [share[t], share[t + 1]) for t from 0
// to shareCount - 1, the last share on the calling thread. A share whose
// thread cannot be started runs on the calling thread too.
template <class Work> void phRunShares(const int* share, int shareCount, Work work) {
    std::vector<std::thread> helpers;
    for (int t = 0; t + 1 < shareCount; t++) {
        try {
            helpers.emplace_back(work, share[t], share[t + 1]);
        } catch (const std::exception&) {
            work(share[t], share[t + 1]);
        }
    }
    if (shareCount > 0) work(share[shareCount - 1], share[shareCount]);
    for (std::thread& helper : helpers) helper.join();
}

// Runs work(job) for every job from 0 to jobCount - 1 on up to `threads`
// threads (the calling one among them), each thread taking the next job
// not yet taken as it comes free: a thread the system holds back does not
// hold the others up.
template <class Work> void phRunJobs(int jobCount, int threads, Work work) {
    const int shares = std::min(threads, jobCount);
    if (shares <= 1) {
        for (int job = 0; job < jobCount; job++) work(job);
        return;
    }
    std::atomic<int> next{0};
    auto take = [&next, jobCount, &work](int, int) {
        for (int job = next.fetch_add(1); job < jobCount; job = next.fetch_add(1)) work(job);
    };
    std::vector<int> share(static_cast<std::size_t>(shares) + 1);
    for (int t = 0; t <= shares; t++) share[static_cast<std::size_t>(t)] = t;
    phRunShares(share.data(), shares, take);
}

#endif
