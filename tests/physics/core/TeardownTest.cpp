// The engine's process-wide state goes at exit in a fixed order, after every
// static object that still holds engine memory, and frees nothing twice.
#include "core/phCore.h"
#include "core/phInternal.h"
#include "core/phKeptBlocks.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// Hooks that remember every block they handed out and gave back: giving one
// back twice ends the process with a message. Blocks made before the hooks
// were installed (by the system allocator) are simply given back.
struct AuditHooks {
    static inline std::set<void*>* outstanding = nullptr;
    static inline std::set<void*>* released = nullptr;
    static inline bool active = false;

    static void* Malloc(int size) {
        void* p = std::malloc(static_cast<std::size_t>(size));
        outstanding->insert(p);
        released->erase(p);
        return p;
    }
    static void Free(void* ptr, int) {
        if (outstanding->erase(ptr)) {
            released->insert(ptr);
        } else if (released->count(ptr)) {
            std::fprintf(stderr, "a block was freed twice\n");
            std::_Exit(4);
        }
        std::free(ptr);
    }
};

// Built before every engine anchor (and so destroyed after the teardown):
// by then every block made through the audit hooks must be back.
struct ExitAudit {
    ~ExitAudit() {
        if (!AuditHooks::active) return;
        if (!AuditHooks::outstanding->empty()) {
            std::fprintf(stderr, "%zu engine blocks still out at exit\n", AuditHooks::outstanding->size());
            std::_Exit(3);
        }
        std::fprintf(stderr, "teardown audit passed\n");
    }
};
__attribute__((init_priority(101))) ExitAudit s_exitAudit;

// Static containers of this file: constructed after the anchor of this file,
// so they go before the teardown.
phTree<int, int>* s_staticTree = nullptr;

struct StaticHolder {
    phList<int> list;
    phTree<int, int> tree;
};

void FillEverything() {
    // Blocks made before the audit hooks are given back through them too;
    // they are not counted.
    AuditHooks::outstanding = new std::set<void*>();
    AuditHooks::released = new std::set<void*>();
    phSetMemoryAllocators(AuditHooks::Malloc, AuditHooks::Free);
    AuditHooks::active = true;

    static StaticHolder holder;  // a function-local static: destroyed before the teardown
    bool existed;
    for (int i = 0; i < 500; i++) {
        holder.list.Append(i);
        holder.tree.Insert(i, i, existed);
    }
    s_staticTree = new phTree<int, int>();  // never deleted: its nodes go with their pool
    for (int i = 0; i < 100; i++) s_staticTree->Insert(i, i, existed);

    char name[32];
    for (int i = 0; i < 3000; i++) {
        std::snprintf(name, sizeof name, "bone_%d", i);
        phNameCRC(name);  // several pages of names
    }
    for (int i = 0; i < 50; i++) {
        phBaseNode* node = new phBaseNode;  // cached memory after release
        node->Release();
    }
    phPoolBaseAllocator::Create(64, 4)->malloc(64);  // a pool still in use at exit
    phGiveBlock(phTakeBlock(1 << 20));               // a scratch block kept at exit
}

}  // namespace

TEST(PhCoreTeardown, ExitFreesEveryBlockOnce) {
    EXPECT_EXIT(
        {
            FillEverything();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "teardown audit passed");
}
