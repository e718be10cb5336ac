// The threads a course build spreads its independent parts over (the face
// tree's small groups, the cleaning of welded triangles). Whatever the
// count, a build gives the same result: each part writes only its own
// share, and the shares are put together in a fixed order. Of the parts
// run on threads only one at a time allocates (the corner weld beside the
// face tree, the vertex weld beside the triangle filter; the pieces of the
// vertex weld that other threads take have their scratch taken for them
// beforehand), so the memory hooks are never called from two threads at
// once.
#ifndef PH_CORE_BUILD_THREADS_H
#define PH_CORE_BUILD_THREADS_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The count a build may use: as set, or by default one per core up to four.
int phGetBuildThreads();
// 0 restores the default. Not to be changed while a build runs.
void phSetBuildThreads(int threads);

// Runs work(from, to) over the shares [share[t], share[t + 1]) for t from 0
// to shareCount - 1, the last share on the calling thread. A share whose
// thread cannot be started runs on the calling thread too.
template <class Work>
void phRunShares(const int* share, int shareCount, Work work) {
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
template <class Work>
void phRunJobs(int jobCount, int threads, Work work) {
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

// Jobs that one thread lists once it knows them, for threads that come free
// meanwhile: a thread calls Help() when it has nothing else to do and takes
// the jobs as the listing thread does, until none is left. The listing
// thread runs jobs too and returns only when every job is done, so a job
// nobody else takes still runs. Help() waits until the jobs are listed (or
// the list is closed without them); the listing thread must therefore list
// or close once, whatever happens.
class phSharedJobs {
public:
    // The threads that may work on the jobs, the listing one included (1
    // unless told): the listing thread cuts its work to suit.
    void SetThreads(int threads) { m_threads = std::max(1, threads); }
    int Threads() const { return m_threads; }
    // The jobs listed (0 until Run, and when closed without any).
    int JobCount() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_jobCount;
    }

    // On the listing thread: runs work(job) for every job from 0 to
    // jobCount - 1, on this thread and on those that help, and closes the
    // list. Returns when every job is done.
    template <class Work>
    void Run(int jobCount, Work& work) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_context = &work;
            m_call = [](void* context, int job) { (*static_cast<Work*>(context))(job); };
            m_jobCount = jobCount;
            m_listed = true;
        }
        m_changed.notify_all();
        TakeJobs();
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_done == m_jobCount; });
        m_closed = true;
    }
    // On the listing thread, when it lists no jobs: helpers return.
    void Close() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }
    // On any other thread: waits for the jobs, then takes them until none
    // is left.
    void Help() {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [this] { return m_listed || m_closed; });
            if (m_closed) return;
        }
        TakeJobs();
    }

private:
    void TakeJobs() {
        for (;;) {
            int job;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_closed || m_next == m_jobCount) return;
                job = m_next++;
            }
            m_call(m_context, job);
            // Told under the lock: the listing thread may end (and the list
            // go) as soon as it sees the last job done.
            std::lock_guard<std::mutex> hold(m_lock);
            if (++m_done == m_jobCount) m_changed.notify_all();
        }
    }

    int m_threads = 1;
    std::mutex m_lock;
    std::condition_variable m_changed;
    void* m_context = nullptr;
    void (*m_call)(void*, int) = nullptr;
    int m_jobCount = 0;
    int m_next = 0;
    int m_done = 0;
    bool m_listed = false;
    bool m_closed = false;
};

#endif
