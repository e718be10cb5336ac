// The system layer: strings, threads, regions, semaphores, clock and CPU meter.
#include <atomic>
#include <cstring>

#include "SndTestSupport.h"
#include "system/system_string.h"
#include "system/system_thread.h"

TEST(SndStrings, CopyHelpersKeepTheirTerminatorRules) {
    char buf[16];
    std::memset(buf, 'x', sizeof(buf));
    snd_strncpy(buf, "abc", 3);  // n equal to the length: no terminator
    EXPECT_EQ(0, std::memcmp(buf, "abcx", 4));
    std::memset(buf, 'x', sizeof(buf));
    snd_strncpy(buf, "ab", 8);  // stops after the terminator, no filling
    EXPECT_EQ(0, std::memcmp(buf, "ab\0x", 4));

    std::strcpy(buf, "ab");
    snd_strncat(buf, "cdef", 2);  // n smaller than the source: n bytes and a terminator
    EXPECT_STREQ("abcd", buf);
    snd_strncat(buf, "zz", 0);
    EXPECT_STREQ("abcd", buf);

    char field[4];
    snd_strcpy_field(field, sizeof(field), "toolong");
    EXPECT_STREQ("too", field);
}

TEST(SndStrings, ComparisonsTable) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int cmp, ncmp, icmp;
    } cases[] = {
        {"ABC", "abc", 3, -32, -32, 0}, {"abc", "abd", 2, -1, 0, -1},
        {"a[", "A{", 2, 32, 32, -32},  // '[' and '{' are not letters: no folding
        {"x", "y", 0, -1, -1, -1},     // n = 0 still compares the first bytes
        {"\xe9", "a", 1, 0, 0, 0},     // signed characters: checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        if (c.a[0] == '\xe9') {
            // Bytes compare as signed characters: 0xE9 sorts before 'a'.
            EXPECT_LT(snd_strcmp(c.a, c.b), 0);
            EXPECT_LT(snd_strncmp(c.a, c.b, 1), 0);
            EXPECT_LT(snd_stricmp(c.a, c.b), 0);
            continue;
        }
        EXPECT_EQ(c.cmp, snd_strcmp(c.a, c.b));
        EXPECT_EQ(c.ncmp, snd_strncmp(c.a, c.b, c.n));
        EXPECT_EQ(c.icmp, snd_stricmp(c.a, c.b));
    }
    EXPECT_EQ(0, snd_strnicmp("ABCx", "abcy", 3));
    EXPECT_NE(0, snd_strnicmp("ABCx", "abcy", 4));
}

TEST(SndStrings, SearchAndMove) {
    const char* text = "StreamTitle='x'";
    EXPECT_EQ(text, snd_strstr(text, ""));
    EXPECT_EQ(text + 6, snd_strstr(text, "Title"));
    EXPECT_EQ(nullptr, snd_strstr(text, "Url"));
    char buf[] = "abcdef";
    snd_memmove(buf + 2, buf, 4);  // overlapping, destination above source
    EXPECT_STREQ("ababcd", buf);
    char buf2[] = "abcdef";
    snd_memmove(buf2, buf2 + 2, 4);
    EXPECT_STREQ("cdefef", buf2);
}

namespace {
struct Worker {
    std::atomic<int> quit{0};
    std::atomic<int> passes{0};
    SND_SEMAPHORE* wake = nullptr;
};
int WorkerMain(void* p) {
    Worker* w = static_cast<Worker*>(p);
    while (!w->quit.load()) {
        snd_sem_wait_timeout(w->wake, 1000);
        w->passes++;
    }
    return 0;
}
}  // namespace

TEST(SndThreads, QuitFlagAndJoinLeaveNoThread) {
    const int before = sndtest::ProcessThreads();
    Worker w;
    w.wake = snd_sem_create();
    SND_THREAD* t = snd_thread_create("SoundLib test thread", WorkerMain, &w, 0, 4096);
    ASSERT_NE(nullptr, t);
    EXPECT_NE(snd_thread_current(), snd_thread_get_id(t));
    snd_sem_signal(w.wake);
    while (w.passes.load() == 0) snd_sleep(1);
    EXPECT_EQ(before + 1, sndtest::ProcessThreadsSettledAt(before + 1));
    w.quit = 1;
    snd_sem_signal(w.wake);  // the worker is woken, not killed
    snd_thread_terminate(t);
    EXPECT_EQ(before, sndtest::ProcessThreadsSettledAt(before));
    snd_sem_delete(w.wake);
}

TEST(SndThreads, RegionsAreRecursiveAndNullSafe) {
    SND_CRITICAL* r = snd_crit_create();
    ASSERT_NE(nullptr, r);
    snd_crit_enter(r);
    snd_crit_enter(r);  // the holder may enter again
    std::atomic<int> entered{0};
    auto other = [](void* p) -> int {
        auto* args = static_cast<std::pair<SND_CRITICAL*, std::atomic<int>*>*>(p);
        snd_crit_enter(args->first);
        args->second->store(1);
        snd_crit_leave(args->first);
        return 0;
    };
    std::pair<SND_CRITICAL*, std::atomic<int>*> args{r, &entered};
    SND_THREAD* t = snd_thread_create("SoundLib region", other, &args, 0, 0);
    snd_sleep(20);
    EXPECT_EQ(0, entered.load());
    snd_crit_leave(r);
    snd_sleep(5);
    EXPECT_EQ(0, entered.load());  // still held once
    snd_crit_leave(r);
    snd_thread_terminate(t);
    EXPECT_EQ(1, entered.load());
    snd_crit_delete(r);
    snd_crit_enter(nullptr);
    snd_crit_leave(nullptr);
    snd_crit_delete(nullptr);
}

TEST(SndThreads, SemaphoreCountsAndTimesOut) {
    SND_SEMAPHORE* s = snd_sem_create();
    EXPECT_EQ(0, snd_sem_wait_timeout(s, 5));
    snd_sem_signal(s);
    snd_sem_signal(s);
    EXPECT_EQ(1, snd_sem_wait_timeout(s, 0));
    EXPECT_EQ(1, snd_sem_wait_timeout(s, 0));
    EXPECT_EQ(0, snd_sem_wait_timeout(s, 0));
    snd_sem_delete(s);
}

TEST(SndClock, MonotonicAndSleeps) {
    uint32_t word = 0;
    uint32_t a = snd_time_get(&word);
    EXPECT_EQ(a, word);
    uint32_t ms0 = snd_time_ms();
    snd_sleep(20);
    uint32_t b = snd_time_us();
    EXPECT_GE(static_cast<uint32_t>(b - a), 19000u);
    EXPECT_GE(snd_time_ms() - ms0, 19u);
}

TEST(SndClock, CpuMeterSmoothsBusyShare) {
    SND_CPUMETER m = {};
    // Busy 1 ms of every 10 ms, smoothing 90: the share converges to 10 percent.
    float share = 0;
    uint32_t t = 1000000;
    for (int i = 0; i < 200; i++) {
        m.start = t;
        t += 1000;
        share = snd_cpu_meter_at(&m, 90, t);
        t += 9000;
    }
    EXPECT_NEAR(10.0f, share, 0.5f);
    // Called again at the same moment: period 0, the share decays by the smoothing.
    const float busy = m.busy;
    m.start = m.previous_end;
    snd_cpu_meter_at(&m, 90, m.previous_end);
    EXPECT_NEAR(busy * 0.9f, m.busy, 1e-3f);
    // A clock that went backwards (wrap) counts as no time and never divides by 0.
    SND_CPUMETER fresh = {};
    fresh.start = 5;
    EXPECT_EQ(0.0f, snd_cpu_meter_at(&fresh, 90, 0));
}
